// StringTable::read on tables in four scripts, beside the same reader built on
// a plain UTF-16 converter; and the converters alone on the same texts.
// Rates are bytes of payload per second.
#include <map>
#include <stdexcept>
#include <string>

#include "bench_data.hpp"
#include "benchmarks.hpp"
#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/utf16.hpp"
#include "plain_string_table.hpp"
#include "support/plain_utf16.hpp"

namespace ostrel_dat::bench {
namespace {

constexpr std::size_t kTableSize = 1u << 20;

struct Input {
  Bytes payload;
  // Each text's code units, as the converters receive them.
  std::vector<Bytes> texts;
  std::size_t text_bytes = 0;
};

void collect_texts(const Bytes& payload, Input& in) {
  ByteCursor cursor(payload);
  auto table = StringTable::read(cursor);
  if (!table || cursor.position() != payload.size()) throw std::logic_error("bad bench table");
  // The converters get each text's code units as they lie in the payload.
  ByteCursor walk(payload);
  (void)walk.read_bytes(9);
  const auto count = read_compressed_u32(walk);
  for (std::uint32_t i = 0; i < *count; ++i) {
    (void)walk.read_bytes(8);
    const std::uint32_t strings = *walk.read_u32();
    for (std::uint32_t s = 0; s < strings; ++s) {
      const auto len = read_compressed_u32(walk);
      const auto units = walk.read_bytes(std::size_t{*len} * 2);
      in.texts.emplace_back(units->begin(), units->end());
      in.text_bytes += units->size();
    }
    const std::uint32_t variables = *walk.read_u32();
    (void)walk.read_bytes(std::size_t{variables} * 4 + 1);
  }
}

const Input& input(Script script) {
  static std::map<Script, Input> inputs;
  auto [it, fresh] = inputs.try_emplace(script);
  if (fresh) {
    it->second.payload = string_table_payload(script, kTableSize, 3);
    collect_texts(it->second.payload, it->second);
    ByteCursor a(it->second.payload), b(it->second.payload);
    if (*StringTable::read(a) != *plain_read_string_table(b)) {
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
}

void plain_table(benchmark::State& state, Script script) {
  const Input& in = input(script);
  for (auto _ : state) {
    ByteCursor cursor(in.payload);
    auto table = plain_read_string_table(cursor);
    benchmark::DoNotOptimize(table);
  }
  set_bytes(state, in.payload.size());
}

template <auto Convert>
void convert(benchmark::State& state, Script script) {
  const Input& in = input(script);
  for (auto _ : state) {
    for (const Bytes& text : in.texts) {
      auto utf8 = Convert(text);
      benchmark::DoNotOptimize(utf8.data());
    }
  }
  set_bytes(state, in.text_bytes);
}

}  // namespace

std::vector<Target> register_string_table_benchmarks() {
  std::vector<Target> targets;
  for (Script script : {Script::Ascii, Script::Accented, Script::Cjk, Script::SurrogatePairs}) {
    const std::string name(script_name(script));
    const std::string table = "strings/table/" + name;
    const std::string utf16 = "strings/utf16/" + name;
    benchmark::RegisterBenchmark((table + "/library").c_str(), library_table, script);
    benchmark::RegisterBenchmark((table + "/plain").c_str(), plain_table, script);
    benchmark::RegisterBenchmark((utf16 + "/library").c_str(), convert<utf8_from_utf16le>, script);
    benchmark::RegisterBenchmark((utf16 + "/plain").c_str(), convert<fixture::plain_utf8_from_utf16le>,
                                 script);
    if (script == Script::Ascii) {
      targets.push_back({"string table, " + name + " (absolute)", table + "/library", "", 1e9});
    }
    targets.push_back({"string table, " + name + " vs plain converter", table + "/library",
                       table + "/plain", script == Script::Ascii ? 0.0 : 1.0,
                       script == Script::Ascii});
    targets.push_back(
        {"utf16, " + name + " vs plain converter", utf16 + "/library", utf16 + "/plain", 0, true});
  }
  return targets;
}

}  // namespace ostrel_dat::bench
