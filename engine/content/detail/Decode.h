#pragma once
// Entry bytes to plain decoded data (worker thread), by the entry's kind.
#include "engine/content/AnimatorControllerFile.h"
#include "engine/content/detail/Model.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Content {

class Archive;

enum class AssetKind { Text, Raw, Texture, Audio, Material, Model, Scene, Controller };

// The kind an entry path's extension names; `.gltf`/`.glb` inside a folder
// named "Scenes" (any depth, any case) are scenes.
AssetKind KindOf(std::string_view entryPath);
// The file name without its last extension ("a.lua.txt" gives "a.lua").
std::string AssetNameOf(std::string_view entryPath);
// A scene's (and a model's) name: the file name without its extension
// ("Hall.glb" gives "Hall"), as the version system names scenes.
std::string SceneNameOf(std::string_view entryPath);
// "Wood.mat.json" gives "Wood".
std::string MaterialNameOf(std::string_view entryPath);
// "Door.controller.json" gives "Door".
std::string ControllerNameOf(std::string_view entryPath);

struct AudioData {
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;
};

struct MaterialFile {
    std::string shader = "Standard";
    std::map<std::string, float> floats;
    std::map<std::string, Vector4> colors;
    std::map<std::string, std::string> textures; // property → asset path
};

struct Decoded {
    AssetKind kind = AssetKind::Raw;
    std::string error; // empty on success
    std::string bytes; // Text, Raw
    ImageData image;   // Texture
    AudioData audio;
    MaterialFile material;
    std::shared_ptr<AnimatorControllerData> controller;
    std::shared_ptr<ModelData> model; // Model, Scene
};

bool DecodeImage(const std::string& bytes, ImageData& out, std::string& error);
bool DecodeAudio(const std::string& bytes, AudioData& out, std::string& error);
bool DecodeMaterial(const std::string& bytes, MaterialFile& out, std::string& error);
// glTF text or binary; external buffers and images are read from the same
// archive relative to the entry (never from the file system).
bool DecodeModel(const std::string& bytes, std::string_view entryPath, Archive& archive, ModelData& out,
                 std::string& error);

// Reads and decodes one entry.
Decoded DecodeEntry(Archive& archive, int index);
// Decodes one entry from bytes already read (`readError` empty) or reports the read's error.
Decoded DecodeRead(Archive& archive, int index, std::string bytes, const std::string& readError);

} // namespace Engine::Content
