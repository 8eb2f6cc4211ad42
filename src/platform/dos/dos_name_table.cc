// Only TRULY host-independent code: the short names of one directory, made
// the way DOSBox 0.74 makes them. Every rule here was found by listing
// directories of made-up names in DOSBox and is pinned by a table of what
// its DIR showed; DOSBox's quirks (names it numbers the same, names it
// never lists) are kept, since the board's DOS sees them.
#include "platform/dos/dos_name_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/dos/dos_name.h"

namespace kaplor::platform {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kNameLength = 12;

// Compares as C's strncmp does: at most `count` bytes, unsigned, a text
// that ends first being the smaller.
int CompareStart(std::string_view a, std::string_view b, std::ptrdiff_t count) {
  if (count <= 0) return 0;
  const auto n = static_cast<std::size_t>(count);
  return a.substr(0, n).compare(b.substr(0, n));
}

// One trailing dot goes, except from "." and "..".
void DropTrailingDot(std::string& name) {
  if (!name.empty() && name.back() == '.' && name != "." && name != "..") name.pop_back();
}

std::string WithoutTrailingDot(std::string_view name) {
  std::string result(name);
  DropTrailingDot(result);
  return result;
}

// How a name being numbered compares with a generated name already made:
// over the generated name's start before its "~", or over as much of the
// new name's base as would stand before a number of the same width,
// whichever is longer. Names without "~" compare whole.
int CompareWithGenerated(std::string_view name, std::string_view generated) {
  const std::size_t tilde = generated.find('~');
  if (tilde == std::string_view::npos) return name.compare(generated);
  const std::size_t number_end = generated.find('.', tilde);
  const std::size_t number_width = (number_end == std::string_view::npos ? generated.size() : number_end) - tilde;
  const std::size_t dot = name.find('.');
  const std::size_t base = std::min(dot == std::string_view::npos ? name.size() : dot, kBaseLength);
  const auto own = static_cast<std::ptrdiff_t>(base) - static_cast<std::ptrdiff_t>(number_width);
  return CompareStart(name, generated, std::max(static_cast<std::ptrdiff_t>(tilde), own));
}

// The generated names made so far, in DOSBox's order, with their numbers.
// DOSBox keeps them in one array, inserts each where its order puts it and
// halves that array to find a number; the same steps over chunks keep a
// directory of tens of thousands of names from costing a square.
class GeneratedNames {
 public:
  struct Entry {
    std::string name;
    unsigned number = 0;
  };

  // One more than the number DOSBox finds for `name`, 1 when it finds none:
  // it halves the array until a name compares equal, then takes the number
  // of the last of the names from there on that compare equal.
  unsigned NextNumber(std::string_view name) const {
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(size_) - 1;
    while (low <= high) {
      const std::ptrdiff_t mid = (low + high) / 2;
      const int compared = CompareWithGenerated(name, At(mid).name);
      if (compared > 0) {
        low = mid + 1;
      } else if (compared < 0) {
        high = mid - 1;
      } else {
        return LastEqualFrom(name, static_cast<std::size_t>(mid)) + 1;
      }
    }
    return 1;
  }

  // Placed before the first entry (in array order) that `placed_as` sorts
  // before, else at the end; the entry itself may be spelt otherwise (it
  // loses a trailing dot after it is placed).
  void Insert(std::string_view placed_as, Entry entry) {
    std::size_t chunk = chunks_.size();
    if (size_ > 0 && placed_as < chunks_.back().items.back().name) {
      // The first chunk holding a greater name: the first whose greatest so
      // far is greater, which only grows from chunk to chunk.
      chunk = static_cast<std::size_t>(
          std::partition_point(greatest_so_far_.begin(), greatest_so_far_.end(),
                               [&](std::size_t holder) { return !(placed_as < chunks_[holder].greatest); }) -
          greatest_so_far_.begin());
    }
    if (chunk == chunks_.size()) {
      if (chunks_.empty() || chunks_.back().items.size() >= kChunkLength) chunks_.emplace_back();
      Chunk& last = chunks_.back();
      last.items.push_back(std::move(entry));
      Added(last, last.items.size() - 1);
    } else {
      Chunk& into = chunks_[chunk];
      const auto at = std::find_if(into.items.begin(), into.items.end(),
                                   [placed_as](const Entry& item) { return placed_as < item.name; });
      const auto position = static_cast<std::size_t>(at - into.items.begin());
      into.items.insert(at, std::move(entry));
      Added(into, position);
      if (into.items.size() >= 2 * kChunkLength) Split(chunk);
    }
    chunk = std::min(chunk, chunks_.size() - 1);
    for (std::size_t linked = chunk == 0 ? 0 : chunk - 1; linked <= chunk + 1 && linked < chunks_.size(); ++linked) {
      Link(linked);
    }
    ++size_;
    Restart(chunk);
  }

 private:
  static constexpr std::size_t kChunkLength = 256;

  struct Chunk {
    std::vector<Entry> items;
    std::string greatest;         // the greatest name it holds
    std::size_t alike_count = 0;  // leading names that compare as its first does
    bool alike = false;           // all of them do
    // It and the next chunk are alike throughout.
    bool alike_with_next = false;
  };

  // Whether every name being numbered compares with a as with b. A full
  // eight-character base with its number is compared over its start before
  // the "~" alone; any other name only where the two are the same text.
  // Long runs of such names are what a directory of many similar long names
  // makes, and they are walked over a chunk at a time.
  static bool Alike(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto full_base_start = [](std::string_view name) -> std::optional<std::string_view> {
      const std::size_t tilde = name.find('~');
      if (tilde == std::string_view::npos) return std::nullopt;
      const std::size_t dot = name.find('.', tilde);
      if ((dot == std::string_view::npos ? name.size() : dot) != kBaseLength) return std::nullopt;
      return name.substr(0, tilde);
    };
    const std::optional<std::string_view> start_a = full_base_start(a);
    return start_a && start_a == full_base_start(b);
  }

  static void Refresh(Chunk& chunk) {
    chunk.greatest = std::max_element(chunk.items.begin(), chunk.items.end(), [](const Entry& a, const Entry& b) {
                       return a.name < b.name;
                     })->name;
    const std::string& first = chunk.items.front().name;
    chunk.alike_count =
        static_cast<std::size_t>(std::find_if(chunk.items.begin(), chunk.items.end(),
                                              [&first](const Entry& item) { return !Alike(first, item.name); }) -
                                 chunk.items.begin());
    chunk.alike = chunk.alike_count == chunk.items.size();
  }

  // Keeps the chunk's summary after the item at `position` came in.
  static void Added(Chunk& chunk, std::size_t position) {
    if (position == 0 || chunk.items.size() == 1) {
      Refresh(chunk);
      return;
    }
    const std::string& name = chunk.items[position].name;
    if (chunk.greatest < name) chunk.greatest = name;
    if (position <= chunk.alike_count) {
      chunk.alike_count = Alike(chunk.items.front().name, name) ? chunk.alike_count + 1 : position;
    }
    chunk.alike = chunk.alike_count == chunk.items.size();
  }

  // The number of the last name, from position `from` on (a name known to
  // compare equal), before the first that compares otherwise. A run of
  // alike names compares as its first does: it is passed at one look.
  unsigned LastEqualFrom(std::string_view name, std::size_t from) const {
    std::size_t chunk = ChunkOf(from);
    std::size_t at = from - starts_[chunk];
    unsigned found = chunks_[chunk].items[at].number;
    ++at;
    for (; chunk < chunks_.size(); ++chunk, at = 0) {
      const Chunk& here = chunks_[chunk];
      const std::vector<Entry>& items = here.items;
      if (at == 0) {
        if (CompareWithGenerated(name, items.front().name) != 0) return found;
        if (here.alike) {
          // So do the chunks that follow alike with it.
          chunk = run_ends_[chunk];
          found = chunks_[chunk].items.back().number;
          continue;
        }
      }
      if (at < here.alike_count) {
        at = here.alike_count;
        found = items[at - 1].number;
      }
      for (; at < items.size(); ++at) {
        if (CompareWithGenerated(name, items[at].name) != 0) return found;
        found = items[at].number;
      }
    }
    return found;
  }

  std::size_t ChunkOf(std::size_t position) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
  }

  void Split(std::size_t chunk) {
    Chunk tail;
    std::vector<Entry>& items = chunks_[chunk].items;
    tail.items.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(kChunkLength)),
                      std::make_move_iterator(items.end()));
    items.resize(kChunkLength);
    Refresh(chunks_[chunk]);
    Refresh(tail);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(tail));
  }

  void Link(std::size_t chunk) {
    Chunk& here = chunks_[chunk];
    here.alike_with_next = chunk + 1 < chunks_.size() && here.alike && chunks_[chunk + 1].alike &&
                           Alike(here.items.front().name, chunks_[chunk + 1].items.front().name);
  }

  // The indexes of the chunks from `changed` on, after it changed.
  void Restart(std::size_t changed) {
    starts_.resize(chunks_.size());
    greatest_so_far_.resize(chunks_.size());
    run_ends_.resize(chunks_.size());
    for (std::size_t i = changed; i < chunks_.size(); ++i) {
      starts_[i] = i == 0 ? 0 : starts_[i - 1] + chunks_[i - 1].items.size();
      const bool greater = i == 0 || chunks_[greatest_so_far_[i - 1]].greatest < chunks_[i].greatest;
      greatest_so_far_[i] = greater ? i : greatest_so_far_[i - 1];
    }
    for (std::size_t i = chunks_.size(); i-- > 0;) {
      run_ends_[i] = chunks_[i].alike_with_next ? run_ends_[i + 1] : i;
    }
  }

  const Entry& At(std::ptrdiff_t index) const {
    const auto position = static_cast<std::size_t>(index);
    const std::size_t chunk = ChunkOf(position);
    return chunks_[chunk].items[position - starts_[chunk]];
  }

  std::vector<Chunk> chunks_;
  std::vector<std::size_t> starts_;    // of each chunk, as a position
  std::vector<std::size_t> run_ends_;  // the last chunk alike with each
  // The chunk holding the greatest name of the chunks up to each.
  std::vector<std::size_t> greatest_so_far_;
  std::size_t size_ = 0;
};

// The DOS names given so far, for the question whether one is taken: the
// positions of the names in one open table rather than a node each, since a
// directory may hold a hundred thousand.
class TakenNames {
 public:
  // For the DOS names of up to `most` entries of `table`, each added once
  // it has its name.
  TakenNames(const DosNameTable& table, std::size_t most)
      : table_(table), slots_(std::bit_ceil(std::max<std::size_t>(2 * most, 16))) {}

  bool Contains(std::string_view name) const {
    for (std::size_t at = Home(name);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) return false;
      if (table_.DosName(slots_[at] - 1) == name) return true;
    }
  }

  void Add(std::size_t entry) {
    std::size_t at = Home(table_.DosName(entry));
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<std::uint32_t>(entry + 1);
  }

 private:
  std::size_t Home(std::string_view name) const { return std::hash<std::string_view>{}(name) & (slots_.size() - 1); }

  const DosNameTable& table_;
  std::vector<std::uint32_t> slots_;  // an entry plus one; 0 is free
};

struct Shortening {
  std::string name;      // upper-cased, blanks out, maybe leading dots out
  std::size_t base = 0;  // characters before its first dot
  bool has_dot = false;
  bool must_shorten = false;  // whatever the directory holds
};

Shortening Prepare(std::string_view host_name) {
  Shortening s;
  s.name.resize(host_name.size());
  std::size_t kept = 0;
  for (const char c : host_name) {
    if (c == ' ') {
      s.must_shorten = true;
    } else {
      s.name[kept++] = UpperAsciiChar(c);
    }
  }
  s.name.resize(kept);
  std::size_t dot = s.name.find('.');
  if (dot != std::string::npos) {
    // A leading dot is dropped only where what follows the first dot is
    // longer than an extension.
    if (s.name.size() - dot > kExtensionLength + 1) {
      const std::size_t first = s.name.find_first_not_of('.');
      s.name.erase(0, first == std::string::npos ? s.name.size() : first);
      s.must_shorten = true;
    }
    dot = s.name.find('.');
  }
  s.has_dot = dot != std::string::npos;
  s.base = s.has_dot ? dot : s.name.size();
  s.must_shorten = s.must_shorten || s.base > kBaseLength;
  return s;
}

std::string ShortName(const Shortening& s, unsigned number) {
  const std::string digits = std::to_string(number);
  const std::size_t kept = s.base + digits.size() + 1 > kBaseLength ? kBaseLength - digits.size() - 1 : s.base;
  std::string name = s.name.substr(0, kept) + "~" + digits;
  if (s.has_dot) {
    name += std::string_view(s.name).substr(s.name.rfind('.'), kExtensionLength + 1);
    if (name.size() > kNameLength) name.resize(kNameLength);
  }
  return name;
}

}  // namespace

DosNameTable::DosNameTable(const std::vector<std::string>& host_names)
    : DosNameTable([&host_names] {
        HostNameList list;
        for (const std::string& name : host_names) list.Add(name);
        return list;
      }()) {}

DosNameTable::DosNameTable(HostNameList host_names) : text_(std::move(host_names.text_)) {
  entries_.resize(host_names.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].host_start = i == 0 ? 0 : host_names.ends_[i - 1];
    entries_[i].host_size = static_cast<std::uint16_t>(host_names.ends_[i] - entries_[i].host_start);
  }
  std::vector<std::uint32_t>().swap(host_names.ends_);
  // The DOS names follow, mostly as long as the host names.
  text_.reserve(2 * text_.size());

  MakeDosNames();
  // DOSBox keeps its entries, "." and ".." first among them, in the order
  // of their names, and of the directory where names are equal; it finds a
  // name by halving them. Where two entries show one name, that order and
  // that search decide which one the name reaches.
  sorted_ = OrderByBytes(entries_.size() + 2, [this](std::size_t at) {
    return at == 0 ? std::string_view(".") : at == 1 ? std::string_view("..") : DosName(at - 2);
  });
  for (std::uint32_t& entry : sorted_) entry = entry == 0 ? kDot : entry == 1 ? kDotDot : entry - 2;
  FindReachable();
}

// Every entry's DOS name, in directory order, after the host names.
void DosNameTable::MakeDosNames() {
  TakenNames taken(*this, entries_.size());
  GeneratedNames generated;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Shortening s = Prepare(HostName(i));
    // Most names are kept as they are: no copy of their own.
    std::string_view kept = s.name;
    if (!kept.empty() && kept.back() == '.' && kept != "." && kept != "..") kept.remove_suffix(1);
    std::string name;
    if (s.must_shorten || taken.Contains(kept)) {
      const unsigned number = generated.NextNumber(s.name);
      name = ShortName(s, number);
      std::string placed_as = name;
      DropTrailingDot(name);
      generated.Insert(placed_as, {name, number});
      kept = name;
    }
    entries_[i].dos_start = static_cast<std::uint32_t>(text_.size());
    entries_[i].dos_size = static_cast<std::uint16_t>(kept.size());
    text_ += kept;
    taken.Add(i);
  }
}

// A name shown by one entry alone reaches it; of a name two entries show,
// the search decides. A name holding a byte DOSBox does not take reaches
// nothing, though its entry keeps its place in the numbering.
void DosNameTable::FindReachable() {
  reachable_.assign(entries_.size(), false);
  for (std::size_t at = 0; at < sorted_.size();) {
    const std::string_view name = SortedName(sorted_[at]);
    std::size_t end = at + 1;
    while (end < sorted_.size() && SortedName(sorted_[end]) == name) ++end;
    if (!name.empty() && name.back() != '.' && IsOpenableDosName(name)) {
      if (end - at == 1) {
        if (sorted_[at] != kDot && sorted_[at] != kDotDot) reachable_[sorted_[at]] = true;
      } else if (const std::optional<std::size_t> found = Find(name)) {
        reachable_[*found] = true;
      }
    }
    at = end;
  }
}

std::string_view DosNameTable::SortedName(std::size_t entry) const {
  if (entry == kDot) return ".";
  if (entry == kDotDot) return "..";
  return DosName(entry);
}

std::optional<std::size_t> DosNameTable::Find(std::string_view dos_name) const {
  // A trailing dot names no extension, as in DOS.
  const std::string wanted = WithoutTrailingDot(dos_name);
  std::ptrdiff_t low = 0;
  std::ptrdiff_t high = static_cast<std::ptrdiff_t>(sorted_.size()) - 1;
  while (low <= high) {
    const std::ptrdiff_t mid = (low + high) / 2;
    const std::size_t entry = sorted_[static_cast<std::size_t>(mid)];
    const int compared = std::string_view(wanted).compare(SortedName(entry));
    if (compared > 0) {
      low = mid + 1;
    } else if (compared < 0) {
      high = mid - 1;
    } else {
      if (entry == kDot || entry == kDotDot) return std::nullopt;
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace kaplor::platform
