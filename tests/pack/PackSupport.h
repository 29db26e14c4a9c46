#pragma once
// Fixtures for the pack tests: a small story source and a reader for the
// ZIP archives it produces.
#include "../assets/AssetsTestSupport.h"
#include "pack/Pack.h"

#include <zip.h>

#include <map>
#include <string>

namespace PackTest {

using AssetsTest::ReadFile;
using AssetsTest::TempDir;
using AssetsTest::WriteFile;

// Roles/hero.gltf uses its own buffer and a material in Common, whose texture
// lives in Textures: roles depends on common and (through it) textures.
inline Parlor::Pack::Source SampleStory() {
    Parlor::Pack::Source s;
    s.Add("Assets/GameRes/main.lua.txt", "return { Start = function() end }");
    s.Add("Assets/GameRes/Roles/hero.gltf",
          R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "hero.bin", "byteLength": 4}],
              "images": [{"uri": "data:image/png;base64,AAAA"}],
              "nodes": [{"name": "hero", "extras": {"material": "Assets/GameRes/Common/skin.mat.json"}}]})");
    s.Add("Assets/GameRes/Roles/hero.bin", std::string("\x01\x02\x03\x04", 4));
    s.Add("Assets/GameRes/Common/skin.mat.json",
          R"({"shader": "Standard", "textures": {"_MainTex": "Assets/GameRes/Textures/skin.png"}})");
    s.Add("Assets/GameRes/Textures/skin.png", std::string(3000, '\x7f'));
    s.Add("Assets/GameRes/Lua/game.lua.txt", std::string(5000, 'x'));
    return s;
}

// name -> bytes of every entry of a ZIP archive held in memory.
inline std::map<std::string, std::string> ReadArchive(const std::string& bytes) {
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        if (src) zip_source_free(src);
        zip_error_fini(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), data.size());
        zip_fclose(f);
        entries[st.name] = data;
    }
    zip_close(za);
    return entries;
}

} // namespace PackTest
