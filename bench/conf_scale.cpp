// conf_scale LINES... : the cost of reading and of rewriting one setting in
// settings files of so many lines (the setting sits at the end, so the
// whole file is read). Prints the median of many calls in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "conf_file.h"

namespace {

// samples comes by value, so sorting leaves the caller's order alone. It must not be empty, and an
// even count gives the upper of the two middle values: index 100 of 200.
double Median_Us(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    char dir[] = "/tmp/conf-scale-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    printf("%8s %12s %12s %14s\n", "lines", "read (us)", "rewrite (us)", "read per line (ns)");
    for (int a = 1; a < argc; ++a) {
        int lines = atoi(argv[a]);
        std::string path = std::string(dir) + "/scale.conf";
        FILE* f = fopen(path.c_str(), "w");
        fputs("[Other]\n", f);
        // For 1000, 998 filler keys stand ahead of the setting's section.
        for (int i = 0; i < lines - 2; ++i) fprintf(f, "key %d = some value %d\n", i, i);
        fputs("[Setting]\nregister activate key = FALSE\n", f);
        fclose(f);
        // Rewrites get a tenth of these rounds, 20 or 200, so neither median is taken of an empty
        // list.
        int rounds = lines >= 10000 ? 200 : 2000;
        std::vector<double> reads, writes;
        for (int r = 0; r < rounds; ++r) {
            char value[255];
            // Holds the buffer's size going in and the text's length coming back, so each round
            // sets it anew.
            int32_t length = sizeof value;
            auto t0 = std::chrono::steady_clock::now();
            if (Get_Conf_File_String_Value(path.c_str(), "Setting", "register activate key", value, &length) != 0) return 2;
            auto t1 = std::chrono::steady_clock::now();
            reads.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        for (int r = 0; r < rounds / 10; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            // Round 0 writes the FALSE already there; after it the value flips each round, so the
            // text changes.
            if (Set_Conf_File_String_Value(path.c_str(), "Setting", "register activate key", r % 2 ? "TRUE" : "FALSE") != 0)
                return 3;
            auto t1 = std::chrono::steady_clock::now();
            writes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        double read_us = Median_Us(reads);
        printf("%8d %12.1f %12.1f %14.1f\n", lines, read_us, Median_Us(writes), read_us * 1000 / lines);
        unlink(path.c_str());
        // rmdir takes only an empty folder, so the lock file beside the settings must go too.
        unlink((path + ".lock").c_str());
    }
    rmdir(dir);
    return 0;
}
