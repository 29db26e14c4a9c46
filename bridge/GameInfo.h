/*
 * Plain data records that describe themselves to a visitor: the static Fields of each one calls f
 * once per member with the JSON key and a reference to the member. Records nest by value, with
 * GameInfo at the top of the largest tree, holding the story, its roles and the users. Nothing
 * here validates or links values. A new member needs its own line in Fields as well, or no visitor
 * will see it. Numbers start at 0 and flags at false, so a key that is never filled leaves a
 * defined value.
 */
#pragma once
// The records the host and the game exchange as JSON. Field names are the
// JSON keys, in serialisation order (see JsonRecord.h).
#include "bridge/JsonRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VFramework::Bridge {

struct VideoInfo {
    std::string url;
    int sort = 0;

    static constexpr const char* kRecordName = "VideoInfo";
    // Self is deduced, so the one list serves a const record that is read and a mutable one that
    // is filled. The visitor is called with members of different types, here a string and an int,
    // so it must accept each of them, as a generic lambda does.
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("url", s.url);
        f("sort", s.sort);
    }
};

// The story being played.
struct ScriptInfo {
    std::vector<std::string> authors;
    std::string background;
    std::string cover;
    int currency = 0;
    std::string desc;
    int duration = 0;
    // GameInfo has a member with the same key one level up. The two are separate values, and
    // nothing here keeps them equal.
    std::string game_addr; // host:port
    std::string id;
    int level = 0;
    std::string name; // the story's title
    int need_player = 0;
    int pay_type = 0;
    int rating = 0;
    std::string resource;
    std::string resource_md5;
    int share_price = 0;
    int share_underlined_price = 0;
    int standard_price = 0;
    int standard_underlined_price = 0;
    std::string summary;
    int theme = 0;
    int type = 0;
    std::vector<VideoInfo> video;

    static constexpr const char* kRecordName = "ScriptInfo";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        // The calls set the key order, which is alphabetical in this record. Moving a line changes
        // the serialised text even though the members stay the same.
        f("authors", s.authors);
        f("background", s.background);
        f("cover", s.cover);
        f("currency", s.currency);
        f("desc", s.desc);
        f("duration", s.duration);
        f("game_addr", s.game_addr);
        f("id", s.id);
        f("level", s.level);
        f("name", s.name);
        f("need_player", s.need_player);
        f("pay_type", s.pay_type);
        f("rating", s.rating);
        f("resource", s.resource);
        f("resource_md5", s.resource_md5);
        f("share_price", s.share_price);
        f("share_underlined_price", s.share_underlined_price);
        f("standard_price", s.standard_price);
        f("standard_underlined_price", s.standard_underlined_price);
        f("summary", s.summary);
        f("theme", s.theme);
        f("type", s.type);
        // The visitor gets the whole vector, so it has to walk the elements itself and apply
        // VideoInfo::Fields to each.
        f("video", s.video);
    }
};

// A role of the story.
struct ScriptRoomRoleModel {
    std::string avatar;
    std::string desc;
    int gender = 0;
    int id = 0;
    std::string name;

    static constexpr const char* kRecordName = "ScriptRoomRoleModel";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("avatar", s.avatar);
        f("desc", s.desc);
        f("gender", s.gender);
        f("id", s.id);
        f("name", s.name);
    }
};

// A user in the room.
struct ScriptRoomUserModel {
    int age = 0;
    std::string avatar;
    int gender = 0;
    int id = 0;
    bool is_exchange = false;
    // A flag on the user only. GameInfo::host is a separate copy of a user record, so setting one
    // does not update the other.
    bool is_dm = false; // the game master
    bool is_owner = false;
    bool is_played = false;
    bool is_ready = false;
    int level = 0;
    std::string nickname;

    static constexpr const char* kRecordName = "ScriptRoomUserModel";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("age", s.age);
        f("avatar", s.avatar);
        f("gender", s.gender);
        f("id", s.id);
        // This key comes before is_dm, so the order here is not alphabetical; keep it as it stands
        // when adding keys.
        f("is_exchange", s.is_exchange);
        f("is_dm", s.is_dm);
        f("is_owner", s.is_owner);
        f("is_played", s.is_played);
        f("is_ready", s.is_ready);
        f("level", s.level);
        f("nickname", s.nickname);
    }
};

// One role with the user playing it.
struct ScriptRoleItemModel {
    ScriptRoomRoleModel script_role_detail;
    // Held by value, so there is no null state as there is for GameInfo::host. A role whose user
    // was never filled shows a default user with id 0 and an empty nickname.
    ScriptRoomUserModel script_room_user_info;

    static constexpr const char* kRecordName = "ScriptRoleItemModel";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("script_role_detail", s.script_role_detail);
        f("script_room_user_info", s.script_room_user_info);
    }
};

// The game (room) information, carried in `data` of the game information reply.
struct GameInfo {
    std::string room_id;
    bool is_share = false;
    bool is_encrypt = false;
    std::string game_addr; // host:port
    // 64 bits wide, unlike the int members around it, so it can pass 2,147,483,647; copying it
    // into an int could lose the value.
    int64_t seq = 0;
    std::string im_group_id;
    int owner_id = 0;
    ScriptInfo script_info;
    // Being optional keeps "no host" apart from a host whose fields are all defaults. Test it
    // before reading through it, since dereferencing an empty optional is undefined behaviour.
    std::optional<ScriptRoomUserModel> host; // the game master's seat; none: null
    std::vector<ScriptRoleItemModel> role_list;
    std::vector<ScriptRoomUserModel> user_list;
    std::string bundlePath; // the story's main bundle file on the device
    // A string, while the ids in ScriptRoomUserModel and Speaker are ints, so comparing them takes
    // a conversion.
    std::string myUid;
    std::string play_record_detail_id;

    static constexpr const char* kRecordName = "GameInfo";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("room_id", s.room_id);
        f("is_share", s.is_share);
        f("is_encrypt", s.is_encrypt);
        f("game_addr", s.game_addr);
        f("seq", s.seq);
        f("im_group_id", s.im_group_id);
        f("owner_id", s.owner_id);
        f("script_info", s.script_info);
        // The optional itself is passed, not the user inside it, so the visitor needs a case for
        // std::optional that handles the empty state.
        f("host", s.host);
        f("role_list", s.role_list);
        f("user_list", s.user_list);
        f("bundlePath", s.bundlePath);
        f("myUid", s.myUid);
        f("play_record_detail_id", s.play_record_detail_id);
    }
};

struct Speaker {
    int uid = 0;
    int volume = 0;
    int vad = 0; // voice activity
    std::string channelId;

    static constexpr const char* kRecordName = "Speaker";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("uid", s.uid);
        f("volume", s.volume);
        f("vad", s.vad);
        f("channelId", s.channelId);
    }
};

// One report of the voice room's current speakers.
struct SpeakerInfo {
    std::vector<Speaker> speakers;
    // Stored as its own value and not summed from the speakers, so changing the list leaves it as
    // it was.
    int totalVolume = 0;

    static constexpr const char* kRecordName = "SpeakerInfo";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("speakers", s.speakers);
        f("totalVolume", s.totalVolume);
    }
};

// Parameter of the picture share.
struct SharePicMode {
    std::string title;
    std::string desc;
    // Only the path text travels in this record; the picture's bytes are not part of it.
    std::string path; // full path of the picture file

    static constexpr const char* kRecordName = "SharePicMode";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("title", s.title);
        f("desc", s.desc);
        f("path", s.path);
    }
};

// Parameter of the picture choice.
struct ChooseImageMode {
    // Independent of isSingle: nothing here forces the count to 1 when that flag is set, and a
    // record left at its defaults carries 0.
    int maxCount = 0;
    bool isSingle = false;
    bool isShowLoading = false;

    static constexpr const char* kRecordName = "ChooseImageMode";
    template <class Self, class V>
    static void Fields(Self& s, V&& f) {
        f("maxCount", s.maxCount);
        f("isSingle", s.isSingle);
        f("isShowLoading", s.isShowLoading);
    }
};

} // namespace VFramework::Bridge
