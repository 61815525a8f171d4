/*
 * Starts one pool job that raises the ready flag; destruction lowers it first.
 */
#include "gui/IconCache.h"

IconCache::IconCache()
{
    pool.addJob ([this] { ready.store (true); });
}

IconCache::~IconCache()
{
    ready.store (false);
    pool.removeAllJobs (true, 2000);
}
