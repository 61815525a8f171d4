// LV2_PATH folders made absolute before lilv reads them, and the tool run with a
// relative LV2_PATH as a user in a source tree would.
#include "render/SearchPath.h"

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using calderwyn::render::absoluteSearchPath;
using namespace calderwyn::test;

TEST (SearchPath, RelativeFoldersAreResolvedAgainstTheWorkingFolder)
{
    // The base "/work/" keeps its single slash, so "." becomes "/work". ".." is kept as written,
    // absolute entries are unchanged, and entries starting with '~' or '$' are left alone. Empty
    // entries between colons are preserved, as "a::/b:c" shows.
    const std::pair<const char*, const char*> cases[] = {
        { "build/lv2-stage", "/work/build/lv2-stage" },
        { "./lv2", "/work/lv2" },
        { ".", "/work" },
        { "../lv2", "/work/../lv2" },
        { "/usr/lib/lv2", "/usr/lib/lv2" },
        { "~/.lv2:$HOME/lv2", "~/.lv2:$HOME/lv2" },
        { "a::/b:c", "/work/a::/b:/work/c" },
        { "", "" },
    };

    for (const auto& [path, expected] : cases)
        EXPECT_EQ (absoluteSearchPath (path, "/work/"), expected) << path;

    // A base of "/" gives "/lv2" without a doubled slash.
    EXPECT_EQ (absoluteSearchPath ("lv2", "/"), "/lv2");
}

TEST (SearchPath, ToolFindsPluginsThroughARelativeLv2Path)
{
    TempFolder folder;
    ::mkdir ((folder / "bundles").c_str(), 0755);
    ::mkdir ((folder / "bundles/fake.lv2").c_str(), 0755);
    std::ofstream (folder / "bundles/fake.lv2/manifest.ttl") << R"(
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:calderwyn-test:relative> a lv2:Plugin ; lv2:binary <absent.so> ; rdfs:seeAlso <fake.ttl> .
)";
    std::ofstream (folder / "bundles/fake.lv2/fake.ttl") << R"(
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
<urn:calderwyn-test:relative> a lv2:Plugin ; doap:name "Relative" ;
    lv2:port [ a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
)";

    // The tool runs in this test's working folder, so name the bundles folder relative to it.
    char cwd[PATH_MAX] = {};
    ASSERT_NE (::getcwd (cwd, sizeof (cwd)), nullptr);
    std::string relative;
    // Builds a path up to the root, with one "../" for each '/' in cwd, then appends the bundles
    // folder without its leading '/'. For example, cwd "/home/u" gives "../../" followed by the
    // folder's path. A surplus ".." at the root stays at the root.
    for (const char* p = cwd; *p != '\0'; ++p)
        if (*p == '/')
            relative += "../";
    relative += (folder / "bundles").substr (1);

    // Passed as LV2_PATH. "Relative" is listed only if the tool resolves this relative path
    // against its working folder before searching.
    const auto r = runTool ({ "--list", "urn:calderwyn-test:relative" }, folder, relative.c_str());
    EXPECT_EQ (r.exitCode, 0) << "LV2_PATH=" << relative << "\n" << r.err;
    EXPECT_NE (r.out.find ("Relative"), std::string::npos) << r.out;
}
