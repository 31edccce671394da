#include "loader_probe.h"

#include <climits>
#include <cstdlib>
#include <elf.h>
#include <string_view>
#include <unistd.h>

#include "elf_header.h"
#include "emulator.h"
#include "next_line.h"
#include "web_step.h"

namespace {

const std::string_view kLoadError = "error while loading shared libraries: ";

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The loader at the path that a program names, as this machine runs it:
// where foreign programs run through the emulator, in the prefix that it
// takes their libraries from (emulator.h), which is where the kernel's
// emulator finds it; else at that path. The prefix comes first: a program
// that itself runs under the emulator sees the prefix's files at the plain
// path too, though the kernel, which runs the loader, does not.
std::string Runnable_Loader(const Elf_Header& program) {
    std::string prefix = Emulator_Prefix(program.machine);
    if (!prefix.empty() && access((prefix + program.interp).c_str(), F_OK) == 0) return prefix + program.interp;
    return program.interp;
}

// The loader that the package's programs name, for a library in one of
// its folders (PACKAGE/lib): web/cgi-bin/orvane's, else bin/orvaneservice's.
std::string Package_Loader(const std::string& library) {
    std::string folder = library.substr(0, library.rfind('/'));
    for (const char* program : {"/../web/cgi-bin/orvane", "/../bin/orvaneservice"}) {
        Elf_Header header;
        if (Read_Elf_Header(folder + program, header) && !header.interp.empty()) return Runnable_Loader(header);
    }
    return "";
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The loader's lines: "\tNAME => not found" for a library it finds no
// file for, "PROGRAM: LIBRARY: version `V' not found (required by ...)",
// "PROGRAM: error while loading shared libraries: REASON", and what it
// loads, each such line led by a tab.
// other: the first line of none of those forms.
void Read_Lines(const std::string& output, Loader_Verdict& verdict, std::string& other) {
    std::string_view rest = output, line;
    while (Next_Line(rest, line)) {
        std::string_view text = Trimmed(line);
        if (text.empty()) continue;
        const std::string_view not_found = " => not found";
        if (text.size() > not_found.size() && text.substr(text.size() - not_found.size()) == not_found &&
            text.find(' ') == text.size() - not_found.size()) {
            verdict.missing.emplace_back(text.substr(0, text.size() - not_found.size()));
            continue;
        }
        size_t version = text.find(": version ");
        if (version != std::string_view::npos && text.find(" not found", version) != std::string_view::npos) {
            verdict.versions.emplace_back(text.substr(version + 2));
            continue;
        }
        size_t error = text.find(kLoadError);
        if (error != std::string_view::npos) {
            if (verdict.message.empty()) verdict.message = std::string(text.substr(error + kLoadError.size()));
            continue;
        }
        if (other.empty() && line[0] != '\t' && line[0] != ' ') other = std::string(text);
    }
}

}  // namespace

Loader_Verdict Probe_Loader(const std::string& path, const User_Identity* as_user, const std::string& library_path,
                            int deadline_ms) {
    Loader_Verdict verdict;
    verdict.status = -1;
    std::string file = Absolute(path);
    Elf_Header header;
    if (!Read_Elf_Header(file, header)) {
        verdict.message = path + " is not an ELF file";
        return verdict;
    }
    // A program that names no loader is linked statically: it needs none.
    // It is never run, as it would not list but do its work.
    if (header.type == ET_EXEC && header.interp.empty()) {
        verdict.loads = true;
        verdict.status = 0;
        return verdict;
    }
    std::vector<std::string> argv{file};
    std::vector<std::string> env;
    if (!library_path.empty()) env.push_back("LD_LIBRARY_PATH=" + library_path);
    if (header.type == ET_DYN && header.interp.empty()) {
        std::string loader = Package_Loader(file);
        if (loader.empty()) {
            verdict.message = "no program of the package beside " + path + " names a loader";
            return verdict;
        }
        argv = {loader, "--list", file};
    } else if (header.type == ET_EXEC || header.type == ET_DYN) {
        env.push_back("LD_TRACE_LOADED_OBJECTS=1");
    } else {
        verdict.message = path + " is neither a program nor a library";
        return verdict;
    }
    auto body = [&] { return Exec_In_Step(argv); };
    Step_Result ran = as_user ? Run_Web_Step(*as_user, deadline_ms, body, env) : Run_Step_As_Self(deadline_ms, body, env);
    verdict.status = ran.status;
    verdict.timed_out = ran.timed_out;
    std::string other;
    Read_Lines(ran.output, verdict, other);
    verdict.loads = ran.Ok() && verdict.missing.empty() && verdict.versions.empty() && verdict.message.empty();
    if (!verdict.loads && verdict.message.empty()) verdict.message = other;
    if (!verdict.loads && verdict.message.empty() && !ran.timed_out && ran.status != 0)
        verdict.message = "the loader ended with status " + std::to_string(ran.status);
    return verdict;
}
