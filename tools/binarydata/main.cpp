// calderwyn-binarydata: turns files into the BinaryData API the GUI fetches icons and fonts
// through. Usage:
//   calderwyn-binarydata <out.h> <out.cpp> [resource <file name> <path>]... [font <symbol> <path>]...
// Resources are looked up by identifier (the file name with every character that cannot be
// part of a C++ name turned into "_", and "_" before a leading digit); fonts get a symbol of
// their own in namespace fontData. The output is only rewritten when it changes.
#include "binarydata/Identifier.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Entry
{
    std::string name;       // resource file name, or the font symbol
    std::string identifier; // C++ name
    std::vector<unsigned char> bytes;
};

bool readFile (const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return true;
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void writeArray (std::ostringstream& out, const std::string& arrayName, const std::vector<unsigned char>& bytes)
{
    out << "static const unsigned char " << arrayName << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i)
        out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned> (bytes[i]) << ",";
    out << "0\n};\n";
}

void writeIfChanged (const std::string& path, const std::string& text)
{
    std::vector<unsigned char> old;
    if (readFile (path, old) && std::string (old.begin(), old.end()) == text)
        return;
    std::ofstream out (path, std::ios::binary);
    out << text;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr
            << "usage: calderwyn-binarydata <out.h> <out.cpp> [resource <name> <path>]... [font <symbol> <path>]...\n";
        return 2;
    }

    std::vector<Entry> resources, fonts;
    for (int i = 3; i < argc; i += 3)
    {
        if (i + 2 >= argc)
        {
            std::cerr << "calderwyn-binarydata: argument " << i << " is not followed by a name and a path\n";
            return 2;
        }
        const std::string kind = argv[i];
        Entry entry { argv[i + 1], calderwyn::binarydata::identifierFor (argv[i + 1]), {} };
        if (! readFile (argv[i + 2], entry.bytes))
        {
            std::cerr << "calderwyn-binarydata: cannot read " << argv[i + 2] << "\n";
            return 1;
        }
        if (kind == "resource")
            resources.push_back (std::move (entry));
        else if (kind == "font")
            fonts.push_back (std::move (entry));
        else
        {
            std::cerr << "calderwyn-binarydata: unknown kind \"" << kind << "\"\n";
            return 2;
        }
    }

    std::ostringstream header;
    header << "// Written by calderwyn-binarydata; do not edit.\n#pragma once\n\nnamespace BinaryData\n{\n";
    for (const auto& r : resources)
        header << "extern const char* " << r.identifier << ";\nconstexpr int " << r.identifier
               << "Size = " << r.bytes.size() << ";\n";
    header << "\nconstexpr int namedResourceListSize = " << resources.size() << ";\n"
           << "extern const char* namedResourceList[];\n"
           << "extern const char* originalFilenames[];\n"
           << "/** The data of the resource with this identifier, or nullptr (size 0). */\n"
           << "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n"
           << "/** The file name a resource identifier was made from, or nullptr. */\n"
           << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
           << "} // namespace BinaryData\n\nnamespace fontData\n{\n";
    for (const auto& f : fonts)
        header << "extern const char* " << f.identifier << ";\nconstexpr int " << f.identifier
               << "Size = " << f.bytes.size() << ";\n";
    header << "} // namespace fontData\n";

    std::ostringstream source;
    source << "// Written by calderwyn-binarydata; do not edit.\n#include \"BinaryData.h\"\n\n#include <cstring>\n\n";
    for (size_t i = 0; i < resources.size(); ++i)
        writeArray (source, "resource" + std::to_string (i), resources[i].bytes);
    for (size_t i = 0; i < fonts.size(); ++i)
        writeArray (source, "font" + std::to_string (i), fonts[i].bytes);

    source << "\nnamespace BinaryData\n{\n";
    for (size_t i = 0; i < resources.size(); ++i)
        source << "const char* " << resources[i].identifier << " = reinterpret_cast<const char*> (resource" << i
               << ");\n";
    source << "\nconst char* namedResourceList[] = {";
    for (const auto& r : resources)
        source << "\n    " << quoted (r.identifier) << ",";
    source << "\n    nullptr\n};\n\nconst char* originalFilenames[] = {";
    for (const auto& r : resources)
        source << "\n    " << quoted (r.name) << ",";
    source << "\n    nullptr\n};\n\n"
           << "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)\n{\n"
           << "    if (resourceNameUTF8 != nullptr)\n    {\n";
    for (size_t i = 0; i < resources.size(); ++i)
        source << "        if (std::strcmp (resourceNameUTF8, " << quoted (resources[i].identifier)
               << ") == 0)\n        {\n            dataSizeInBytes = " << resources[i].identifier
               << "Size;\n            return " << resources[i].identifier << ";\n        }\n";
    source << "    }\n    dataSizeInBytes = 0;\n    return nullptr;\n}\n\n"
           << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n"
           << "    if (resourceNameUTF8 != nullptr)\n"
           << "        for (int i = 0; i < namedResourceListSize; ++i)\n"
           << "            if (std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)\n"
           << "                return originalFilenames[i];\n"
           << "    return nullptr;\n}\n} // namespace BinaryData\n\nnamespace fontData\n{\n";
    for (size_t i = 0; i < fonts.size(); ++i)
        source << "const char* " << fonts[i].identifier << " = reinterpret_cast<const char*> (font" << i << ");\n";
    source << "} // namespace fontData\n";

    writeIfChanged (argv[1], header.str());
    writeIfChanged (argv[2], source.str());
    return 0;
}
