// SPDX-License-Identifier: MIT
// The song table itself. Names are invented; Vietnamese names carry their accents and their
// ids are the accent-free spelling.
#include "synth/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>


namespace kelvora::content {

// Turns a fixed table of songs into finished recipes and hands out lists and lookups over them.
// The rows hold only authored values; Build derives the id from the names first, because the seed,
// the swing and some file ids come from it. AllSongs runs Build once and keeps the result for the
// life of the program, so the other functions can return pointers into it. BuildDefaultTables
// splits the built-in ids by region and arranges them into the per-language lists. Row order
// matters: it decides the numbered file ids and the order of the lists.
const char* StyleName(Style style) {
  switch (style) {
    case Style::Pop: return "pop";
    case Style::House: return "house";
    case Style::Ballad: return "ballad";
    case Style::Rock: return "rock";
    case Style::Swing: return "swing";
    case Style::DrumBass: return "drum-and-bass";
    case Style::Lofi: return "lofi";
    case Style::Latin: return "latin";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new style lacks a case.
  return "pop";
}

namespace {

// Vietnamese letters and their plain forms, case kept.
constexpr const char* kFold[][2] = {
    {"àáảãạăằắẳẵặâầấẩẫậ", "a"}, {"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ", "A"}, {"èéẻẽẹêềếểễệ", "e"}, {"ÈÉẺẼẸÊỀẾỂỄỆ", "E"},
    {"ìíỉĩị", "i"}, {"ÌÍỈĨỊ", "I"}, {"òóỏõọôồốổỗộơờớởỡợ", "o"}, {"ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ", "O"},
    {"ùúủũụưừứửữự", "u"}, {"ÙÚỦŨỤƯỪỨỬỮỰ", "U"}, {"ỳýỷỹỵ", "y"}, {"ỲÝỶỸỴ", "Y"}, {"đ", "d"}, {"Đ", "D"},
};

// Next UTF-8 sequence starting at `i` (advanced past it).
std::string NextChar(const std::string& s, std::size_t& i) {
  // Needs i < s.size(). The unsigned cast keeps bytes from 0x80 up positive, so the range test and
  // shifts below work whether or not char is signed.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: "đ" starts with 0xC4, and 0xC4 >> 5 is 6, so 2 bytes; "ấ"
  // starts with 0xE1, and 0xE1 >> 4 is 14, so 3 bytes.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  // A sequence cut off at the end of the text yields just the bytes that remain, so i never passes
  // s.size().
  n = std::min(n, s.size() - i);
  std::string out = s.substr(i, n);
  i += n;
  return out;
}

}  // namespace

// Walks the text one UTF-8 character at a time and replaces those found in kFold. Only precomposed
// letters match; a separate combining mark is not in the table and passes through unchanged.
std::string FoldAccents(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::string ch = NextChar(text, i);
    const char* plain = nullptr;
    // Plain ASCII is a single byte and has no entry in kFold, so it skips the table scan.
    if (ch.size() > 1) {
      for (const auto& row : kFold) {
        const std::string letters = row[0];
        // Steps by whole characters, since a raw byte search could match the tail of one letter
        // joined to the head of the next. NextChar advances k, which is why the loop header has no
        // increment.
        for (std::size_t k = 0; k < letters.size() && !plain;)
          if (NextChar(letters, k) == ch) plain = row[1];
        if (plain) break;
      }
    }
    out += plain ? std::string(plain) : ch;
  }
  return out;
}

// Folds accents first, so that "Phạm Ngân Hà" becomes "pham-ngan-ha" instead of losing its
// accented letters to the ASCII test below. Text with no letter or digit gives an empty result.
std::string Slugify(const std::string& text) {
  const std::string plain = FoldAccents(text);
  std::string out;
  bool pendingHyphen = false;
  for (unsigned char c : plain) {
    c = static_cast<unsigned char>(std::tolower(c));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // A hyphen is written only once another letter or digit follows, so separators at either end
      // leave nothing and a run of them gives one: "Sable & Finch" becomes "sable-finch".
      if (pendingHyphen && !out.empty()) out += '-';
      pendingHyphen = false;
      out += static_cast<char>(c);
    } else if (c == ' ' || c == '-' || c == '&' || c == '_') {
      pendingHyphen = true;
    }
    // Apostrophes and other marks vanish without splitting the word.
  }
  return out;
}

namespace {

using R = Region;
using S = Style;

// One authored song. Fields are filled by position, so reordering them changes the meaning of
// every row; bpm2 comes last so that rows without a tempo change can omit it.
struct Row {
  const char* title;
  const char* singer;
  Region region;
  Style style;
  double bpm;
  std::uint32_t flags;
  double bpm2 = 0;
};

// Short names for the flags column. A row with TC also needs the trailing bpm2, as in 120, TC,
// 148.
constexpr std::uint32_t P = kPackaged, SI = kSoftIntro, TC = kTempoChange, SK = kShortKeys,
                        PW = kPlayWindow, SO = kServerOnly, NW = kNew;

// Built-in international songs: the first 24 make the general default table, the 25th is only
// in the Vietnamese table.
const Row kRows[] = {
    {"Midnight Harbor", "Luna Vale", R::International, S::Pop, 118, P},
    {"Paper Satellites", "Orrin Blake", R::International, S::House, 124, 0},
    {"Golden Hour Drive", "Neon Harbor", R::International, S::Pop, 104, SK},
    {"Glass Rooftops", "Sable & Finch", R::International, S::Ballad, 78, SI | PW},
    {"Northern Static", "Kite Theory", R::International, S::Rock, 142, 0},
    {"Cinnamon Rain", "Juno Hale", R::International, S::Lofi, 84, SI},
    {"Wild Lantern", "Marlow Quinn", R::International, S::Swing, 132, P | SK},
    {"Slow Comet", "Luna Vale", R::International, S::Ballad, 72, SI},
    {"Velvet Highway", "Ashby Row", R::International, S::DrumBass, 172, PW},
    {"Echo Garden", "Orrin Blake", R::International, S::House, 126, SK},
    {"Runaway Tuesday", "Kite Theory", R::International, S::Rock, 120, TC, 148},
    {"Copper Skyline", "Tessa Moravec", R::International, S::Pop, 112, 0},
    {"Honeycomb Heart", "Juno Hale", R::International, S::Latin, 96, 0},
    {"Blue Tram Home", "Brightwater Club", R::International, S::Swing, 108, SK},
    {"Lighthouse Radio", "Neon Harbor", R::International, S::Pop, 122, SI},
    {"Neon Orchard", "Ivo Lindqvist", R::International, S::House, 128, PW},
    {"Saltwater Letters", "Sable & Finch", R::International, S::Ballad, 88, SI | SK},
    {"Pocket Thunder", "Ashby Row", R::International, S::DrumBass, 165, 0},
    {"Silver Fern", "Tessa Moravec", R::International, S::Lofi, 90, 0},
    {"Afterglow Avenue", "Marlow Quinn", R::International, S::Pop, 100, SK},
    {"Jukebox Moon", "Brightwater Club", R::International, S::Swing, 150, 0},
    {"Quiet Avalanche", "Ivo Lindqvist", R::International, S::Rock, 136, 0},
    {"Parade of Clocks", "Orrin Blake", R::International, S::Latin, 100, SK},
    {"Sunday Circuit", "Luna Vale", R::International, S::House, 120, 0},
    {"Marble Summer", "Juno Hale", R::International, S::Pop, 116, 0},

    {"Mưa Trên Phố Cũ", "Minh Khoa", R::Vietnamese, S::Ballad, 76, P | SI},
    {"Chiều Hạ Long", "Diệp Thảo", R::Vietnamese, S::Pop, 108, SK},
    {"Gió Mùa Thu", "Lê Quang Vĩnh", R::Vietnamese, S::Lofi, 82, SI},
    {"Ánh Đèn Sài Gòn", "Phạm Ngân Hà", R::Vietnamese, S::House, 124, 0},
    {"Hẹn Em Ngày Nắng", "Minh Khoa", R::Vietnamese, S::Pop, 114, PW},
    {"Con Đường Xưa", "Đoàn Phong", R::Vietnamese, S::Ballad, 80, SI | SK},
    {"Bến Đợi", "Lâm Tường Vi", R::Vietnamese, S::Swing, 96, 0},
    {"Nhớ Biển Nha Trang", "Nhóm Gió Đồng", R::Vietnamese, S::Latin, 98, P},
    {"Đêm Trăng Hồ Tây", "Diệp Thảo", R::Vietnamese, S::Ballad, 70, SI},
    {"Cánh Diều Tuổi Thơ", "Hữu Nghĩa", R::Vietnamese, S::Pop, 126, SK},
    {"Nụ Cười Tháng Năm", "Phạm Ngân Hà", R::Vietnamese, S::Pop, 110, 0},
    {"Xe Đạp Qua Cầu", "Nhóm Gió Đồng", R::Vietnamese, S::Rock, 138, 0},
    {"Hoa Sữa Cuối Mùa", "Lê Quang Vĩnh", R::Vietnamese, S::Ballad, 84, SI | TC, 112},
    {"Phố Đêm Rực Rỡ", "Đoàn Phong", R::Vietnamese, S::House, 128, SK},
    {"Nhịp Tim Mùa Hè", "Lâm Tường Vi", R::Vietnamese, S::DrumBass, 168, 0},
    {"Ly Cà Phê Sáng", "Hữu Nghĩa", R::Vietnamese, S::Lofi, 88, 0},
    {"Đường Về Quê Mẹ", "Minh Khoa", R::Vietnamese, S::Ballad, 74, SI | PW},
    {"Ngọn Hải Đăng", "Diệp Thảo", R::Vietnamese, S::Rock, 144, SK},
    {"Tàu Đêm Phương Nam", "Nhóm Gió Đồng", R::Vietnamese, S::Swing, 118, 0},
    {"Sóng Vỗ Bờ Xa", "Phạm Ngân Hà", R::Vietnamese, S::Latin, 94, 0},
    {"Mùa Lúa Chín", "Lê Quang Vĩnh", R::Vietnamese, S::Pop, 102, SK},
    {"Vũ Điệu Đường Phố", "Đoàn Phong", R::Vietnamese, S::House, 130, P},

    // Only the backend has these: descriptions, levels and audio.
    {"Starlit Ferry", "Luna Vale", R::International, S::Pop, 112, SO | NW},
    {"Kaleidoscope Walk", "Ivo Lindqvist", R::International, S::House, 125, SO | NW},
    {"Brass Balloon", "Brightwater Club", R::International, S::Swing, 140, SO | SK},
    {"Morning Semaphore", "Kite Theory", R::International, S::Rock, 150, SO},
    {"Lavender Engines", "Ashby Row", R::International, S::DrumBass, 175, SO | NW},
    {"Tidal Postcard", "Tessa Moravec", R::International, S::Lofi, 86, SO | SI},
    {"Hollow Meadow Dance", "Marlow Quinn", R::International, S::Latin, 102, SO | SK},
    {"Crimson Kite", "Sable & Finch", R::International, S::Ballad, 80, SO | SI | TC, 108},
    {"Trời Sao Đà Lạt", "Diệp Thảo", R::Vietnamese, S::Ballad, 76, SO | SI | NW},
    {"Giấc Mơ Tuổi Hai Mươi", "Minh Khoa", R::Vietnamese, S::Pop, 120, SO | NW},
    {"Phiên Chợ Nổi", "Nhóm Gió Đồng", R::Vietnamese, S::Latin, 96, SO | SK},
    {"Lời Ru Của Gió", "Lâm Tường Vi", R::Vietnamese, S::Lofi, 80, SO | SI},
    {"Bước Chân Đầu Tiên", "Hữu Nghĩa", R::Vietnamese, S::Rock, 134, SO},
    {"Sắc Màu Hội An", "Phạm Ngân Hà", R::Vietnamese, S::House, 122, SO | SK},
    {"Ngày Mai Nắng Lên", "Đoàn Phong", R::Vietnamese, S::Pop, 106, SO},
};

// Hashes the id into the song's seed. Unsigned multiplication wraps modulo 2^64, so the same id
// gives the same seed on each platform; changing either constant or the order of the steps would
// change the seeds and what is generated from them.
std::uint64_t Fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Swing delays the off-beat to two thirds of the beat, and Lofi picks 0.58, 0.60 or 0.62 from the
// seed. The default must stay exactly 0.5, the value AuthorLevel tests for with == when it decides
// on off-beats.
double SwingOf(Style style, std::uint64_t seed) {
  switch (style) {
    case Style::Swing: return 2.0 / 3.0;
    case Style::Lofi: return 0.58 + 0.02 * static_cast<double>(seed % 3);
    default: return 0.5;
  }
}

std::vector<SongRecipe> Build() {
  std::vector<SongRecipe> songs;
  int builtInNumber = 0;
  for (const Row& r : kRows) {
    SongRecipe s;
    s.songName = r.title;
    s.singer = r.singer;
    // Slugify never emits an underscore, so the one added here is the only one in the id.
    // BuildContent cuts at it to get the singer part: "luna-vale_midnight-harbor" gives
    // "luna-vale".
    s.id = Slugify(r.singer) + "_" + Slugify(r.title);
    s.region = r.region;
    s.style = r.style;
    s.bpm = r.bpm;
    s.bpm2 = r.bpm2;
    s.flags = r.flags;
    // Must follow the id and come before the swing, which reads the seed. Renaming a song or
    // singer therefore changes its seed as well as its id.
    s.seed = Fnv1a(s.id);
    s.swing = SwingOf(r.style, s.seed);
    if (s.Has(kServerOnly)) {
      // Descriptions from the server become Song(id, id, ...): the file id is the id.
      s.fileId = s.id;
      // Makes SongRecord write an empty fileId, while the recipe keeps the real stem for naming
      // files.
      s.fileIdIsId = true;
    } else {
      // Counts built-in rows only, so server-only songs never use up a number. Inserting or moving
      // a built-in row renumbers those after it and changes their file names.
      ++builtInNumber;
      // Every third built-in song leaves its file id empty so the id names its files.
      if (builtInNumber % 3 == 0) {
        s.fileId = s.id;
        s.fileIdIsId = true;
      } else {
        char buf[16];
        // The first two built-in songs get kv101 and kv102, the third uses its id, and the fourth
        // gets kv104: the count runs on through the skipped numbers.
        std::snprintf(buf, sizeof buf, "kv%03d", 100 + builtInNumber);
        s.fileId = buf;
      }
    }
    songs.push_back(std::move(s));
  }
  return songs;
}

}  // namespace

// The function-local static is initialised once even if several threads arrive together. The
// vector is const afterwards, so pointers to its elements stay valid until the program ends.
const std::vector<SongRecipe>& AllSongs() {
  static const std::vector<SongRecipe> songs = Build();
  return songs;
}

// Keeps catalogue order, which BuildDefaultTables relies on. The pointers refer into AllSongs, so
// callers must not delete them.
std::vector<const SongRecipe*> BuiltInSongs() {
  std::vector<const SongRecipe*> out;
  for (const auto& s : AllSongs())
    if (!s.Has(kServerOnly)) out.push_back(&s);
  return out;
}

// Uses the opposite test to BuiltInSongs, so each song is in exactly one of the two lists.
std::vector<const SongRecipe*> ServerOnlySongs() {
  std::vector<const SongRecipe*> out;
  for (const auto& s : AllSongs())
    if (s.Has(kServerOnly)) out.push_back(&s);
  return out;
}

// Scans linearly for an exact, case-sensitive id and returns null when there is none, so callers
// must check the result.
const SongRecipe* FindSong(const std::string& id) {
  for (const auto& s : AllSongs())
    if (s.id == id) return &s;
  return nullptr;
}

DefaultTables BuildDefaultTables() {
  std::vector<std::string> intl, vn;
  for (const SongRecipe* s : BuiltInSongs())
    (s->region == Region::International ? intl : vn).push_back(s->id);
  DefaultTables t;
  // The last international built-in row is the extra one, so a new song appended to that group
  // would take over this role. The table must hold at least one such row, because back() on an
  // empty vector is undefined.
  const std::string extra = intl.back();  // only Vietnamese devices list it
  // Has to happen before the copies below, or the extra id would also reach the general and
  // English tables.
  intl.pop_back();
  t.listSongIds = intl;
  t.listSongIds.insert(t.listSongIds.end(), vn.begin(), vn.end());
  t.listSongIdsDefaultUnlock = {t.listSongIds.front()};
  t.english = t.listSongIds;
  // Vietnamese devices see the local songs first, then the international ones in an order
  // that opens with the livelier tracks; the extra song sits among them.
  t.vietnamese = vn;
  // Takes indexes 1, 3, ... 23 and then 0, 2, ... 22 of the 24 ids, so each one appears once.
  std::vector<std::string> mixed;
  for (std::size_t i = 1; i < intl.size(); i += 2) mixed.push_back(intl[i]);
  for (std::size_t i = 0; i < intl.size(); i += 2) mixed.push_back(intl[i]);
  // Places the extra id fourth among the international songs, behind indexes 1, 3 and 5. The
  // insertion point requires at least three entries in mixed.
  mixed.insert(mixed.begin() + 3, extra);
  t.vietnamese.insert(t.vietnamese.end(), mixed.begin(), mixed.end());
  return t;
}

}  // namespace kelvora::content
