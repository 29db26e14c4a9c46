/*
 * Compiles .proto text into descriptors through libprotobuf's own parser and builds dynamic
 * messages from them, so a test can check another codec against it. Files go in first through Add.
 * After that, messages are looked up by full type name and filled from wire bytes or text format,
 * and SameMessage compares two of them. The messages rely on the pool and factory inside
 * ReferenceSchema, so that object has to outlive them.
 */
#pragma once
// Schemas shared by the pb and protoc tests, and libprotobuf-side helpers to cross-check the codec.
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Engine::LuaModules::Testing {

// Proto3 cases: a recursive Player, maps with scalar and message values, a oneof, and an optional
// scalar whose presence is tracked even at 0. Repeated scalars such as cards are packed by default
// here.
inline constexpr const char* kGameProto = R"(
syntax = "proto3";
package game;
enum Color { RED = 0; GREEN = 1; BLUE = 2; }
message Scalars {
  double d = 1; float f = 2; int64 i64 = 3; uint64 u64 = 4; int32 i32 = 5; fixed64 fx64 = 6;
  fixed32 fx32 = 7; bool b = 8; string s = 9; bytes by = 12; uint32 u32 = 13; Color color = 14;
  sfixed32 sf32 = 15; sfixed64 sf64 = 16; sint32 si32 = 17; sint64 si64 = 18;
}
message Player { int32 id = 1; string name = 2; repeated int32 cards = 3; Player partner = 4; }
message Room {
  string id = 1;
  repeated Player players = 2;
  map<string, int32> scores = 3;
  map<int32, Player> seats = 4;
  oneof event { string chat = 5; int32 vote = 6; Player joined = 7; }
  repeated Color palette = 8;
  repeated string notes = 9;
  optional int32 round = 10;
}
)";

// Proto2 cases that proto3 lacks: explicit defaults, a required field, a group and an enum with no
// zero value. Plain and packed hold the same type but differ on the wire, and the default of big
// does not fit in 32 bits.
inline constexpr const char* kLegacyProto = R"(
syntax = "proto2";
package legacy;
message Config {
  enum Mode { SLOW = 1; FAST = 2; }
  optional int32 volume = 1 [default = 7];
  optional string title = 2 [default = "Mystery"];
  required bool enabled = 3;
  repeated int32 plain = 4;
  repeated int32 packed = 5 [packed = true];
  optional Mode mode = 6 [default = FAST];
  optional double ratio = 7 [default = 0.5];
  optional int64 big = 8 [default = -9000000000];
  optional group Extra = 9 { optional int32 level = 1; }
}
)";

// A pool built from .proto texts with libprotobuf alone, independent of the module under test.
class ReferenceSchema {
public:
    // Imports resolve against files already in the pool, so add an imported file before the one
    // that imports it. A failure is recorded without stopping the test, and the result may then be
    // null.
    const google::protobuf::FileDescriptor* Add(const std::string& text, const std::string& name) {
        google::protobuf::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
        google::protobuf::io::Tokenizer tokenizer(&input, nullptr);
        google::protobuf::compiler::Parser parser;
        google::protobuf::FileDescriptorProto proto;
        EXPECT_TRUE(parser.Parse(&tokenizer, &proto)) << name;
        // The parser does not fill in the file name, and this is the name that later import
        // statements must match.
        proto.set_name(name);
        const auto* file = pool_.BuildFile(proto);
        EXPECT_NE(file, nullptr) << name;
        return file;
    }

    // The descriptor set protoc --descriptor_set_out would write for the given files.
    std::string DescriptorSet(std::initializer_list<const google::protobuf::FileDescriptor*> files) const {
        google::protobuf::FileDescriptorSet set;
        // Imports are not pulled in automatically; the caller lists them, dependencies first.
        for (const auto* f : files) f->CopyTo(set.add_file());
        return set.SerializeAsString();
    }

    // ParseFromString also fails when a required field is absent, as with a legacy.Config that
    // lacks enabled.
    std::unique_ptr<google::protobuf::Message> Parse(const std::string& type, const std::string& bytes) {
        auto msg = New(type);
        EXPECT_TRUE(msg->ParseFromString(bytes)) << type;
        return msg;
    }

    std::unique_ptr<google::protobuf::Message> FromText(const std::string& type, const std::string& text) {
        auto msg = New(type);
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, msg.get())) << text;
        return msg;
    }

    std::unique_ptr<google::protobuf::Message> New(const std::string& type) {
        const auto* d = pool_.FindMessageTypeByName(type);
        EXPECT_NE(d, nullptr) << type;
        // The factory keeps the prototype; New() makes a separate, empty message that the caller
        // owns.
        return std::unique_ptr<google::protobuf::Message>(factory_.GetPrototype(d)->New());
    }

private:
    google::protobuf::DescriptorPool pool_;
    // Declared after pool_ so that it is destroyed first, while the descriptors it uses still
    // exist.
    google::protobuf::DynamicMessageFactory factory_{&pool_};
};

// Both messages must share one descriptor, so build them from the same ReferenceSchema.
inline ::testing::AssertionResult SameMessage(const google::protobuf::Message& a, const google::protobuf::Message& b) {
    std::string diff;
    google::protobuf::util::MessageDifferencer d;
    // Must be set before Compare, which writes the differences into diff as it finds them.
    d.ReportDifferencesToString(&diff);
    if (d.Compare(a, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff;
}

} // namespace Engine::LuaModules::Testing
