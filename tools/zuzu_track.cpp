// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-track: compile, dump, render and check track files.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "pc/screen.h"
#include "platform/png_picture.h"
#include "track_check.h"
#include "track_text.h"

namespace {

constexpr char kUsage[] =
    "usage: zuzu-track compile SRC.txt OUT.trk\n"
    "       zuzu-track dump IN.trk\n"
    "       zuzu-track render [--overlay] IN.trk OUT.png\n"
    "       zuzu-track check IN.trk...\n"
    "       zuzu-track --help | --version\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool readTrackFile(const std::string& path, TrackSource& track) {
    std::vector<uint8_t> bytes;
    if (!readBytes(path, bytes)) {
        std::cerr << path << ": cannot read the file\n";
        return false;
    }
    std::string error;
    if (!decodeTrack(bytes, track, error)) {
        std::cerr << path << ": " << error << "\n";
        return false;
    }
    return true;
}

int compile(const std::string& src, const std::string& out) {
    std::vector<uint8_t> text;
    if (!readBytes(src, text)) {
        std::cerr << src << ": cannot read the file\n";
        return 1;
    }
    TrackSource track;
    std::string error;
    if (!parseTrackSource({reinterpret_cast<const char*>(text.data()), text.size()}, src, track,
                          error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const std::vector<uint8_t> bytes = encodeTrack(track);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!o.flush()) {
        std::cerr << out << ": cannot write the file\n";
        return 1;
    }
    return 0;
}

bool writePng(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = writePalettePng(f, &screen.pixels[0][0]);
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = answerHelpOrVersion(argc, argv, "zuzu-track", kUsage)) return *code;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string cmd = args[0];
    if (cmd == "compile" && args.size() == 3) return compile(args[1], args[2]);
    if (cmd == "dump" && args.size() == 2) {
        TrackSource track;
        if (!readTrackFile(args[1], track)) return 1;
        std::cout << dumpTrackSource(track);
        return 0;
    }
    if (cmd == "render") {
        bool overlay = args.size() == 4 && args[1] == "--overlay";
        if (args.size() != (overlay ? 4u : 3u)) return usage();
        const std::string in = args[overlay ? 2 : 1], out = args[overlay ? 3 : 2];
        TrackSource track;
        if (!readTrackFile(in, track)) return 1;
        renderTrack(in, track, overlay);
        if (!writePng(out)) {
            std::cerr << out << ": cannot write the picture\n";
            return 1;
        }
        return 0;
    }
    if (cmd == "check" && args.size() >= 2) {
        int status = 0;
        for (size_t i = 1; i < args.size(); ++i) {
            TrackSource track;
            if (!readTrackFile(args[i], track)) {
                status = 1;
                continue;
            }
            for (const std::string& f : checkTrack(args[i], track)) {
                std::cout << args[i] << ": " << f << "\n";
                status = 1;
            }
        }
        return status;
    }
    return usage();
}
