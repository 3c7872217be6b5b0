// SPDX-License-Identifier: GPL-3.0-or-later
// The working directory of a real game: the shipped files, and a look at all of
// them to see afterwards what changed.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
inline std::vector<uint32_t> readPng(const std::filesystem::path& p, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
}

inline void putFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A track file of nothing but the start line's box and the checkpoint's box
// (x1, y1, x2, y2 each): no walls, hazards, water, blocks or labels.
inline std::vector<uint8_t> boxesCourse(const std::array<int16_t, 8>& boxes) {
    std::vector<uint8_t> b;
    auto put = [&](int16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    };
    put(0);
    for (int16_t v : boxes) put(v);
    for (int i = 0; i < 4; ++i) put(0);
    return b;
}

inline void copyShippedFiles(const std::filesystem::path& dir) {
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(ZUZU_BINARY_DIR) / "game"))
        std::filesystem::copy_file(e.path(), dir / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// Every entry of the directory: its bytes, or "<dir>" for a directory.
inline std::map<std::string, std::vector<uint8_t>> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<uint8_t>> m;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        m[e.path().filename().string()] =
            e.is_directory() ? std::vector<uint8_t>{'<', 'd', 'i', 'r', '>'} : fileBytes(e.path());
    return m;
}
