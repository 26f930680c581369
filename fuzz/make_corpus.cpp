// Writes the fuzz targets' seed corpus from the project's own archives: every honest shape
// the tests use and every row of the hostile table, in normal and test mode for the payload
// target, and under records of every kind the launcher meets for the record target.
//
//   make_corpus <folder>   -> <folder>/payload/*, <folder>/record/*, <folder>/inflated/*,
//                             <folder>/packer_zip/*,
//                             <folder>/icon/*, res/*, options/*, build/*
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/launch_options.h"
#include "hostile_archives.h"
#include "launch_oracle.h"
#include "resource_fixtures.h"
#include "support/launcher_scenario.h"

namespace {

using sfx::hostile::Bytes;
namespace fs = std::filesystem;

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Slug(const std::string& name) {
  std::string slug;
  for (char c : name) slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return slug.substr(0, 80);
}

Bytes Join(std::uint8_t first, const Bytes& a, const Bytes& b = {}) {
  Bytes out{first};
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The records the record target starts from, by name.
std::vector<std::pair<std::string, Bytes>> Records() {
  using namespace sfx::test;
  std::vector<std::pair<std::string, Bytes>> records = {
      {"run_setup", RecordBytes(MakeRecord(u"setup.exe"))},
      {"run_in_folder", RecordBytes(MakeRecord(u"bin/setup.exe"))},
      {"keep_archive", RecordBytes(MakeRecord(u"setup.exe", false))},
      {"no_run_file", RecordBytes(MakeRecord(u"", true, false))},
      {"unpack_without_run_file", RecordBytes(MakeRecord(u"", true, true))},
      {"archive_size_short", RecordBytes(MakeRecord(u"setup.exe", true, false, 40))},
      {"archive_size_long", RecordBytes(MakeRecord(u"setup.exe", true, false, 1 << 20))},
      {"archive_size_negative", RecordBytes(MakeRecord(u"setup.exe", true, false, -1))},
      {"run_file_traverses", RecordBytes(MakeRecord(u"../setup.exe"))},
  };
  sfx::TSfxRecord full = MakeRecord(u"");
  for (char16_t& c : full.RunFile) c = u'r';
  records.push_back({"run_file_without_nul", RecordBytes(full)});
  sfx::TSfxRecord version = MakeRecord(u"setup.exe");
  version.Version = 257;
  records.push_back({"wrong_version", RecordBytes(version)});
  return records;
}

void WriteText(const fs::path& path, const std::string& bytes) {
  Write(path, Bytes(bytes.begin(), bytes.end()));
}

// The packer's table tests' shapes of .ico and .res files: whole ones, and the damaged kinds
// the tables refuse.
std::size_t WriteResourceSeeds(const fs::path& root) {
  namespace t = sfx::pack::test;
  const fs::path icon = root / "icon", res = root / "res";
  fs::create_directories(icon);
  fs::create_directories(res);
  const std::string whole =
      t::Ico({{16, t::Bitmap(16, 1)}, {32, t::Bitmap(32, 2)}, {256, t::Png(3)}});
  const std::pair<const char*, std::string> icons[] = {
      {"three_images", whole},
      {"one_bitmap", t::Ico({{48, t::Bitmap(48, 7)}})},
      {"one_png", t::Ico({{256, t::Png(4)}})},
      {"claims_more", t::Ico({{32, t::Bitmap(32, 1)}}, 5)},
      {"cut_short", whole.substr(0, whole.size() - 10)},
      {"no_images", t::Ico({})},
  };
  for (const auto& [name, bytes] : icons) WriteText(icon / name, bytes);
  const std::pair<const char*, std::string> resFiles[] = {
      {"rcdata_and_string", t::Res({t::ResEntry({10}, {0, u"LICENSE"}, "license text"),
                                    t::ResEntry({6}, {1}, std::string(20, 's'))})},
      {"version", t::Res({t::ResEntry({16}, {1}, t::VersionBytes("1.2.3.4", "Demo"))})},
      {"version_named", t::Res({t::ResEntry({16}, {0, u"VS_VERSION_INFO"},
                                            t::VersionBytes("2.0", "Demo", 0x0407))})},
      {"lower_case_name", t::Res({t::ResEntry({10}, {0, u"eula"}, "eula")})},
      {"group_icon", t::Res({t::ResEntry({14}, {0, u"APP"}, "group")})},
      {"empty", t::Res({})},
  };
  for (const auto& [name, bytes] : resFiles) WriteText(res / name, bytes);
  return std::size(icons) + std::size(resFiles);
}

// Launch options as the packer writes them: each flag, run arguments, quiet switches.
std::size_t WriteOptionsSeeds(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<sfx::LaunchOptions> seeds(4);
  seeds[0].flags = sfx::kOptionExitCode;
  seeds[1].flags = sfx::kOptionPassArguments | sfx::kOptionExitCode;
  seeds[1].runArguments = u"/norestart \"C:\\Program Files\\x\"";
  seeds[2].AddQuietSwitch(u"/S");
  seeds[2].AddQuietSwitch(u"/quiet");
  seeds[3].flags = sfx::kOptionPassArguments;
  seeds[3].runArguments = u"\u00e9t\u00e9";
  seeds[3].AddQuietSwitch(u"/VERYSILENT");
  for (std::size_t i = 0; i < seeds.size(); ++i)
    Write(folder / ("options_" + std::to_string(i)), sfx::EncodeLaunchOptions(seeds[i]));
  return seeds.size();
}

// Folders and options for build: the table tests' honest shapes, names that are odd but
// legal and ones build refuses, version fields at their edges, every launch option. Byte 0
// holds the switches and byte 1 the level (see build_fuzzer.cpp).
std::size_t WriteBuildSeeds(const fs::path& folder) {
  fs::create_directories(folder);
  const std::pair<std::uint8_t, std::string> seeds[] = {
      {0,
       "f setup.exe\tMZ setup\nf docs/readme.txt\tread me\nr bin/tool.dll\t70000\nd empty\n"
       "R setup.exe\nF 1.2.3.4\nn Demo\ns CompanyName=Example Ltd\na /S\nq /quiet"},
      {1 | 128, "z big.txt\t60000\nr random.bin\t30000\nf setup.exe\tx\nR setup.exe"},
      {64,
       "f Gr\xC3\xB6\xC3\x9F"
       "e.txt\tumlaut\nf \xE6\x97\xA5\xE6\x9C\xAC.txt\tjapanese\nf a b/c d.txt\tspaces\n"
       "f .hidden\th\nf x.y.z\tdots\nR a b/c d.txt"},
      {16, "f CON\tdevice\nf a:b\tstream\nf README.TXT\tupper\nf readme.txt\tlower\nf x.\tdot"},
      {0,
       "f setup.exe\ts\nR setup.exe\nF 65535.0.1\nP 2\nL 0x0407\nC 1252\n"
       "s Comments=\xC3\xA9t\xC3\xA9\ns FileVersion=custom\ns LegalCopyright=(c) 2024"},
      {2 | 4 | 8,
       "f setup.exe\ts\nR setup.exe\na /norestart \"C:\\Program Files\\x\"\n"
       "q /S\nq /VERYSILENT"},
      {16, "f a.txt\ta\nd sub/deeper\nd other"},
      {32, "f setup.exe\ts\nR setup.exe"},
      {1, "f setup.exe\t\nf zero.txt\t\nR zero.txt\nF 0"},
  };
  std::size_t i = 0;
  for (const auto& [switches, lines] : seeds) {
    Bytes bytes{switches, static_cast<std::uint8_t>(i % 2 ? 9 : 1)};
    bytes.insert(bytes.end(), lines.begin(), lines.end());
    Write(folder / ("build_" + std::to_string(i++)), bytes);
  }
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <folder>\n");
    return 2;
  }
  const fs::path payload = fs::path(argv[1]) / "payload";
  const fs::path record = fs::path(argv[1]) / "record";
  const fs::path packerZip = fs::path(argv[1]) / "packer_zip";
  const fs::path inflated = fs::path(argv[1]) / "inflated";
  fs::create_directories(payload);
  fs::create_directories(inflated);
  fs::create_directories(record);
  fs::create_directories(packerZip);

  std::vector<sfx::hostile::NamedArchive> archives = sfx::hostile::ValidArchives();
  for (auto& c : sfx::hostile::HostileCases()) archives.push_back({c.name, c.archive});
  std::size_t files = 0;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const auto& [name, archive] = archives[i];
    const std::string stem = std::to_string(i) + "_" + Slug(name);
    Write(payload / (stem + "_normal"), Join(0, archive));
    Write(payload / (stem + "_test"), Join(1, archive));
    Write(payload / (stem + "_straight"), Join(16, archive));
    // The last 16,320 bytes kept (all of a small archive), 1,024 or 64.
    for (const std::uint8_t tail : {255, 16, 1}) {
      Write(inflated / (stem + "_" + std::to_string(tail)), Join(tail, archive));
    }
    files += 6;
  }
  // Names mode (switch bit 1): lists of entry names, plain, UTF-8 and as Unicode Paths.
  const std::string names[] = {
      // '\n' separates names
      "readme.txt\ndocs/a.txt\nsetup.exe",
      "../evil.txt\n..\\evil.txt\na/../../evil.txt",
      "/evil.txt\n\\evil.txt\nC:evil.txt\nC:/evil.txt\n\\\\server\\share\\x\n\\\\?\\C:\\x",
      "CON\nnul.txt\nCOM1.log\nLPT9\nAUX.\nsub/prn",
      "a:b\n*.txt\nq?.txt\nx.\ny \na<b\na|b",
      "Gr\xC3\xB6\xC3\x9F"
      "e.txt\n\xE6\x97\xA5\xE6\x9C\xAC.txt\n\x81"
      "ber.txt",
  };
  for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    const Bytes list(names[i].begin(), names[i].end());
    for (std::uint8_t mode : {2, 3, 6, 10, 14}) {
      Write(payload / ("names_" + std::to_string(i) + "_" + std::to_string(mode)),
            Join(mode, list));
      ++files;
    }
  }
  // The packer's .zip input: every archive as it stands, and names that land on one path,
  // a file where a folder is needed, and their honest neighbours, in every names mode.
  for (std::size_t i = 0; i < archives.size(); ++i) {
    Write(packerZip / (std::to_string(i) + "_" + Slug(archives[i].name)),
          Join(0, archives[i].archive));
    ++files;
  }
  const std::string packerNames[] = {
      "setup.exe\ndocs/readme.txt\nbin/tool.dll\ndocs/",
      "bin/setup.exe\nbin\\setup.exe",
      "\xC3\x9C.txt\n\xC3\xBC.txt\n\xCE\xA9\n\xCF\x89\n\xD0\x94\n\xD0\xB4",
      "./a\na\na//b\na/b\na/./b",
      "a\na/b.txt\nA/c.txt",
      "x\nX\nsetup.exe\nSETUP.EXE",
      "d/\nd/e.txt\n./\n.\n",
      "a/../b.txt\n../x\nsetup.exe",
  };
  for (std::size_t i = 0; i < sizeof packerNames / sizeof packerNames[0]; ++i) {
    const Bytes list(packerNames[i].begin(), packerNames[i].end());
    for (std::uint8_t mode : {2, 6, 10, 14, 18, 22, 30}) {
      Write(packerZip / ("names_" + std::to_string(i) + "_" + std::to_string(mode)),
            Join(mode, list));
      ++files;
    }
  }
  // Records over the honest archives (deflated by the target: switch bit 1), and the hostile
  // ones under the plain record; one zlib stream as it stands.
  const auto records = Records();
  const std::size_t honest = sfx::hostile::ValidArchives().size();
  for (const auto& [recordName, recordBytes] : records) {
    for (std::size_t i = 0; i < honest; ++i) {
      const std::string stem = recordName + "_" + Slug(archives[i].name);
      Write(record / (stem + "_normal"), Join(2, recordBytes, archives[i].archive));
      Write(record / (stem + "_test"), Join(3, recordBytes, archives[i].archive));
      files += 2;
    }
  }
  for (std::size_t i = honest; i < archives.size(); ++i) {
    Write(record / ("hostile_" + std::to_string(i)),
          Join(2, records[0].second, archives[i].archive));
    ++files;
  }
  Write(record / "zlib_as_it_stands",
        Join(0, records[0].second, sfx::test::ZlibCompress(archives[0].archive)));
  Write(record / "record_short", Join(4, records[0].second, archives[0].archive));
  Write(record / "record_long", Join(8 | 2, records[0].second, archives[0].archive));
  files += 3;
  files += WriteResourceSeeds(fs::path(argv[1]));
  files += WriteOptionsSeeds(fs::path(argv[1]) / "options");
  files += WriteBuildSeeds(fs::path(argv[1]) / "build");
  std::printf("%zu seeds in %s\n", files, argv[1]);
  return 0;
}
