// make_demo_data SOFTWAREDB.XML FRONT-END-DIR
// make_demo_data --roms FRONT-END-DIR
//
// Writes the demo's game database (system/msx.bin), catalogue
// (update/msx.dat), update file (update/update.dat) and the menu's dump
// details (system/dumps.bin) into the front-end directory, made from
// openMSX's software database. With --roms it writes only update/update.dat:
// the ROMs under roms/ that the database lacks, for "update 2" to add. A
// build tool for setting up the demo, not one of the front-end's programs.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/file_system.h"
#include "data_tool/demo_data.h"
#include "data_tool/unknown_roms.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw bramble::DemoDataError("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written beside the target and renamed over it, so a failed run never leaves
// half a file where the front-end looks for one.
void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  const fs::path partial = path.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw bramble::DemoDataError("cannot write " + partial.string());
  }
  fs::rename(partial, path);
}

}  // namespace

// The update file for the ROMs of the front-end directory that its
// database lacks.
int WriteUpdateFileForRoms(const fs::path& dir) {
  fs::current_path(dir);
  const std::vector<bramble::GameRecord> records =
      bramble::UpdateFileForUnknownRoms(bramble::PosixFileSystem());
  if (records.empty()) {
    std::cout
        << "make_demo_data: every ROM in roms/ is in the database already; update/update.dat is left as "
           "it is\n";
    return 0;
  }
  WriteWholeFile(bramble::kUpdateFilePath, bramble::RecordFileBytes(records));
  std::cout << "make_demo_data: " << records.size() - 1
            << " games of roms/ in update/update.dat; F2 in the menu adds them to the database\n";
  return 0;
}

int main(int argc, char** argv) {
  const bool roms = argc == 3 && std::string_view(argv[1]) == "--roms";
  if (argc != 3) {
    std::cerr << "usage: make_demo_data SOFTWAREDB.XML FRONT-END-DIR\n"
                 "       make_demo_data --roms FRONT-END-DIR\n";
    return 2;
  }
  if (roms) {
    try {
      return WriteUpdateFileForRoms(argv[2]);
    } catch (const bramble::Failure& failure) {
      std::cerr << "make_demo_data: " << argv[2] << ": " << bramble::MessageText(failure.text()) << "\n";
    } catch (const std::exception& error) {
      std::cerr << "make_demo_data: " << argv[2] << ": " << error.what() << "\n";
    }
    return 1;
  }
  try {
    const std::string xml = ReadWholeFile(argv[1]);
    const bramble::DemoData data = bramble::MakeDemoData(bramble::ReadSoftwareDatabase(xml));
    const fs::path dir = argv[2];
    // The database last: its presence tells the set-up that the data is there.
    WriteWholeFile(dir / "update" / "msx.dat", bramble::RecordFileBytes(data.catalogue));
    WriteWholeFile(dir / "update" / "update.dat", bramble::RecordFileBytes(data.update_file));
    WriteWholeFile(dir / bramble::kDumpDetailsPath, bramble::EncodeDumpDetails(data.details));
    WriteWholeFile(dir / "system" / "msx.bin", bramble::RecordFileBytes(data.database));
    std::cout << "make_demo_data: " << data.catalogue.size() << " games in the catalogue, "
              << data.database.size() << " in the database, " << data.update_file.size()
              << " in the update file; " << data.unfit
              << " characters with no letter in code page 437 written as \"?\"\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "make_demo_data: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
}
