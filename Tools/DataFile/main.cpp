// zorva-datafile: inspects serialized data files.
//   zorva-datafile dump <file>...   prints each file's header, type trees and object fields
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Tools/DataFile/DataFileWriter.h"

static bool ReadWholeFile(const char* path, std::vector<UInt8>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    UInt8 chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "dump") != 0)
    {
        fprintf(stderr, "usage: %s dump <data file>...\n", argv[0]);
        return 2;
    }
    Object::RegisterAllClasses();
    int status = 0;
    for (int i = 2; i < argc; i++)
    {
        std::vector<UInt8> bytes;
        if (!ReadWholeFile(argv[i], bytes))
        {
            fprintf(stderr, "cannot read '%s'\n", argv[i]);
            status = 1;
            continue;
        }
        std::string text = DumpDataFile(bytes, argv[i]);
        fwrite(text.data(), 1, text.size(), stdout);
    }
    return status;
}
