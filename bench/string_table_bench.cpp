// StringTable::read on tables in four scripts, with mimalloc and with the C
// library's allocator (rows of the second bench binary), beside a plain
// reader (standard containers per entry, a plain UTF-16 converter);
// StringTableView::parse with every text decoded into one reused buffer, the
// floor of a read that allocates nothing; and the converters alone on the same texts, each
// vector path beside the scalar one. Rates are bytes of payload per second.
#include <map>
#include <stdexcept>
#include <string>

#include "bench_data.hpp"
#include "benchmarks.hpp"
#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/string_table_view.hpp"
#include "ostrel_dat/utf16.hpp"
#include "support/allocation_count.hpp"
#include "support/plain_string_table.hpp"
#include "support/plain_utf16.hpp"

namespace ostrel_dat::bench {
namespace {

// The size argument handed to string_table_payload for every script, so all four tables are built
// alike.
constexpr std::size_t kTableSize = 1u << 20;

// Built once per script by input() and shared by every benchmark of that script.
struct Input {
  Bytes payload;
  // Each text's code units, as the converters receive them.
  std::vector<Bytes> texts;
  // The summed size of the texts, which the converter benchmarks report instead of the payload
  // size, so their rates count UTF-16 input bytes.
  std::size_t text_bytes = 0;
  // Divisor of the allocs/entry counter.
  std::size_t entries = 0;
};

// Reads the payload once with the library first, so the unchecked dereferences in the hand walk
// below only run on bytes already known to form one complete table.
void collect_texts(const Bytes& payload, Input& in) {
  ByteCursor cursor(payload);
  auto table = StringTable::read(cursor);
  // Bytes left after the table also reject the payload.
  if (!table || cursor.position() != payload.size()) throw std::logic_error("bad bench table");
  // The converters get each text's code units as they lie in the payload.
  ByteCursor walk(payload);
  (void)walk.read_bytes(9);
  const auto count = read_compressed_u32(walk);
  in.entries = *count;
  for (std::uint32_t i = 0; i < *count; ++i) {
    (void)walk.read_bytes(8);
    const std::uint32_t strings = *walk.read_u32();
    for (std::uint32_t s = 0; s < strings; ++s) {
      const auto len = read_compressed_u32(walk);
      // Lengths count UTF-16 code units of two bytes each, so a length of 5 takes 10 bytes.
      const auto units = walk.read_bytes(std::size_t{*len} * 2);
      in.texts.emplace_back(units->begin(), units->end());
      in.text_bytes += units->size();
    }
    // Each variable takes four bytes, and one more byte follows them before the next entry.
    const std::uint32_t variables = *walk.read_u32();
    (void)walk.read_bytes(std::size_t{variables} * 4 + 1);
  }
}

// Builds each script's input on first use. try_emplace inserts a default Input only once, and
// std::map nodes never move, so references returned earlier stay valid after later scripts are
// added.
const Input& input(Script script) {
  static std::map<Script, Input> inputs;
  auto [it, fresh] = inputs.try_emplace(script);
  if (fresh) {
    it->second.payload = string_table_payload(script, kTableSize, 3);
    collect_texts(it->second.payload, it->second);
    ByteCursor a(it->second.payload), b(it->second.payload);
    // Throws unless both readers produce the same table, so the library-versus-plain ratio
    // compares equal work.
    if (!fixture::same_table(*StringTable::read(a), *fixture::plain_read_string_table(b))) {
      throw std::logic_error("table readers disagree");
    }
  }
  return it->second;
}

void library_table(benchmark::State& state, Script script) {
  const Input& in = input(script);
  for (auto _ : state) {
    ByteCursor cursor(in.payload);
    auto table = StringTable::read(cursor);
    benchmark::DoNotOptimize(table);
  }
  set_bytes(state, in.payload.size());
  // Allocations of one read for each stored entry (the table's own few
  // included), counted on a read of its own outside the timing, so that a
  // lost reservation shows.
  fixture::start_counting_allocations();
  {
    // A fresh read inside the counting window, so only this read's allocations are counted.
    ByteCursor cursor(in.payload);
    auto table = StringTable::read(cursor);
    benchmark::DoNotOptimize(table);
  }
  // Allocation requests divided by entries; for example, 3000 requests over 1000 entries shows
  // 3.00.
  state.counters["allocs/entry"] =
      static_cast<double>(fixture::stop_counting_allocations().requests) /
      static_cast<double>(in.entries);
}

void view_table(benchmark::State& state, Script script) {
  const Input& in = input(script);
  // Declared outside the timed loop, so every decode reuses one buffer across texts and
  // iterations.
  std::string buffer;
  for (auto _ : state) {
    const auto view = StringTableView::parse(in.payload);
    for (const StringTableEntryView& entry : view->entries()) {
      for (const Utf16Text& text : entry.strings()) {
        text.decode_into(buffer);
        // Passing the buffer's data keeps the decode from being optimised away.
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  set_bytes(state, in.payload.size());
}

void plain_table(benchmark::State& state, Script script) {
  const Input& in = input(script);
  for (auto _ : state) {
    ByteCursor cursor(in.payload);
    auto table = fixture::plain_read_string_table(cursor);
    benchmark::DoNotOptimize(table);
  }
  set_bytes(state, in.payload.size());
}

void convert_plain(benchmark::State& state, Script script) {
  const Input& in = input(script);
  for (auto _ : state) {
    for (const Bytes& text : in.texts) {
      auto utf8 = fixture::plain_utf8_from_utf16le(text);
      benchmark::DoNotOptimize(utf8.data());
    }
  }
  // These rates use text_bytes, so they compare with each other but not with the table rates.
  set_bytes(state, in.text_bytes);
}

void convert_on(benchmark::State& state, Script script, detail::Utf16Path path) {
  const Input& in = input(script);
  for (auto _ : state) {
    for (const Bytes& text : in.texts) {
      auto utf8 = detail::utf8_from_utf16le(text, path);
      benchmark::DoNotOptimize(utf8.data());
    }
  }
  set_bytes(state, in.text_bytes);
}

}  // namespace

std::vector<Target> register_string_table_benchmarks() {
  using detail::Utf16Path;
  const std::pair<Utf16Path, const char*> paths[] = {
      {Utf16Path::Scalar, "scalar"}, {Utf16Path::Sse41, "sse4.1"}, {Utf16Path::Avx2, "avx2"}};
  std::vector<Target> targets;
  for (Script script : {Script::Ascii, Script::Accented, Script::Cjk, Script::SurrogatePairs}) {
    const std::string name(script_name(script));
    const std::string table = "strings/table/" + name;
    const std::string view = "strings/view/" + name;
    const std::string utf16 = "strings/utf16/" + name;
    benchmark::RegisterBenchmark((table + "/library").c_str(), library_table, script);
    benchmark::RegisterBenchmark((table + "/plain").c_str(), plain_table, script);
    benchmark::RegisterBenchmark((view + "/decode_all").c_str(), view_table, script);
    benchmark::RegisterBenchmark((utf16 + "/plain").c_str(), convert_plain, script);
    for (const auto& [path, path_name] : paths) {
      // Paths this machine cannot run get neither a benchmark nor a target.
      if (!detail::utf16_path_available(path)) continue;
      benchmark::RegisterBenchmark((utf16 + "/" + path_name).c_str(), convert_on, script, path);
      if (path != Utf16Path::Scalar) {
        // Each vector path must at least match scalar, with a goal of 1.0. For SurrogatePairs, the
        // fifth field makes the row informative, with no verdict.
        targets.push_back({"utf16, " + name + ", " + path_name + " vs scalar",
                           utf16 + "/" + path_name, utf16 + "/scalar", 1.0,
                           script == Script::SurrogatePairs});
      }
    }
    // Not registered in this binary: its rate has to come from the second bench binary, for
    // example through RateCollector::add. Without that rate, these rows show not run.
    const std::string system_malloc = table + "/library/system_malloc";
    if (script == Script::Ascii || script == Script::Cjk) {
      // Absolute goals in payload bytes per second: 1.2e9 for Ascii and 0.7e9 for Cjk.
      targets.push_back({"string table, " + name + ", system malloc (absolute)", system_malloc, "",
                         script == Script::Ascii ? 1.2e9 : 0.7e9});
    }
    targets.push_back({"string table, " + name + ", system malloc vs mimalloc", system_malloc,
                       table + "/library", 0, true});
    if (script == Script::Ascii) {
      targets.push_back({"string table, " + name + " (absolute)", table + "/library", "", 1e9});
      targets.push_back(
          {"view + decode all, " + name + " (absolute)", view + "/decode_all", "", 2e9});
    }
    if (script == Script::Cjk) {
      targets.push_back({"string table, " + name + " (absolute)", table + "/library", "", 0.5e9});
    }
    // The library reader must be at least as fast as the plain one, meaning a ratio of at least
    // 1.0.
    targets.push_back(
        {"string table, " + name + " vs plain reader", table + "/library", table + "/plain", 1.0});
    targets.push_back({"view + decode all, " + name + " vs table", view + "/decode_all",
                       table + "/library", 0, true});
  }
  return targets;
}

}  // namespace ostrel_dat::bench
