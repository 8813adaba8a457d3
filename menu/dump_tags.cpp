#include "menu/dump_tags.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "menu/menu_layout.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::size_t kTagEnd = 79;  // the column after the last a tag may take

// The software database writes the marks of a dump in brackets of their
// own ("[a]", "[b1][o1]"): inside the tag's one pair they stand without
// them, a blank between two ("a", "b1 o1").
std::string Unbracketed(std::string_view remark) {
  std::string text;
  for (const char c : remark) {
    if (c == '[') continue;
    const char put = c == ']' ? ' ' : c;
    if (put == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += put;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The tags of one group of games that carry the same title.
void TagGroup(std::vector<MenuGame>& games, const std::vector<std::size_t>& group) {
  using Field = std::string DumpDetails::*;
  const auto value = [&](std::size_t game, Field field) -> std::string_view {
    const std::optional<DumpDetails>& details = games[game].details;
    return details ? std::string_view((*details).*field) : std::string_view();
  };
  // Two games of `some` that have details hold different values; a game the
  // file knows nothing of differs in none.
  const auto differs = [&](const std::vector<std::size_t>& some, Field field) {
    std::optional<std::string_view> seen;
    for (const std::size_t g : some) {
      if (!games[g].details) continue;
      if (!seen) {
        seen = value(g, field);
      } else if (value(g, field) != *seen) {
        return true;
      }
    }
    return false;
  };
  const auto add = [](std::string& text, std::string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += ' ';
    text += part;
  };
  // Country, year and company where they differ in the group.
  std::vector<std::string> texts(group.size());
  for (const Field field : {&DumpDetails::country, &DumpDetails::year, &DumpDetails::company}) {
    if (!differs(group, field)) continue;
    for (std::size_t i = 0; i < group.size(); ++i) add(texts[i], value(group[i], field));
  }
  // Among the games those leave alike, the remark where it differs, then
  // the key, which always does.
  for (const bool by_key : {false, true}) {
    std::unordered_map<std::string, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < group.size(); ++i) alike[texts[i]].push_back(i);
    for (auto& [text, members] : alike) {
      if (members.size() < 2 && !text.empty()) continue;
      std::vector<std::size_t> those;
      for (const std::size_t i : members) those.push_back(group[i]);
      if (!by_key && !differs(those, &DumpDetails::remark)) continue;
      for (const std::size_t i : members) {
        add(texts[i], by_key ? std::string(std::string_view(games[group[i]].key).substr(0, 8))
                             : Unbracketed(value(group[i], &DumpDetails::remark)));
      }
    }
  }
  // Column 5 to 78, a blank between the title and the tag.
  std::vector<std::string> shown(group.size());
  std::vector<std::size_t> kept(group.size(), 0);  // the length a cut tag keeps, 0 for one not cut
  std::unordered_map<std::string, std::size_t> times_shown;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const std::size_t room = kTagEnd - kMenuTitleColumn - games[group[i]].title.size() - 1;
    shown[i] = texts[i];
    if (shown[i].size() + 2 > room) {
      kept[i] = room > 10 ? room - 2 : 8;
      shown[i] = TrimTrailingBlanks(shown[i].substr(0, kept[i]));
    }
    ++times_shown[shown[i]];
  }
  // A cut that leaves two tags alike (remarks that differ only past the
  // room) would tell nothing apart: such a tag ends in the key instead.
  constexpr std::size_t kKeyPrefix = 8;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (kept[i] == 0 || times_shown[shown[i]] < 2) continue;
    const std::string key = std::string(games[group[i]].key).substr(0, kKeyPrefix);
    shown[i] = kept[i] > kKeyPrefix + 1
                   ? TrimTrailingBlanks(texts[i].substr(0, kept[i] - kKeyPrefix - 1)) + " " + key
                   : key;
  }
  for (std::size_t i = 0; i < group.size(); ++i) games[group[i]].tag = "[" + shown[i] + "]";
}

}  // namespace

void TagRepeatedTitles(std::vector<MenuGame>& games) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> carried;
  for (std::size_t i = 0; i < games.size(); ++i) carried[games[i].title].push_back(i);
  for (MenuGame& game : games) game.tag.clear();
  for (const auto& [title, group] : carried) {
    if (group.size() > 1) TagGroup(games, group);
  }
}

}  // namespace bramble
