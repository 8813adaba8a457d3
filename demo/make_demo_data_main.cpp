// make_demo_data SOFTWAREDB.XML FRONT-END-DIR
//
// Writes the demo's game database (system/msx.bin), catalogue
// (update/msx.dat) and update file (update/update.dat) into the front-end
// directory, made from openMSX's software database. A build tool for setting
// up the demo, not one of the front-end's programs.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "demo/demo_data.h"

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

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_demo_data SOFTWAREDB.XML FRONT-END-DIR\n";
    return 2;
  }
  try {
    const std::string xml = ReadWholeFile(argv[1]);
    const bramble::DemoData data = bramble::MakeDemoData(bramble::ReadSoftwareDatabase(xml));
    const fs::path dir = argv[2];
    // The database last: its presence tells the set-up that the data is there.
    WriteWholeFile(dir / "update" / "msx.dat", bramble::RecordFileBytes(data.catalogue));
    WriteWholeFile(dir / "update" / "update.dat", bramble::RecordFileBytes(data.update_file));
    WriteWholeFile(dir / "system" / "msx.bin", bramble::RecordFileBytes(data.database));
    std::cout << "make_demo_data: " << data.catalogue.size() << " games in the catalogue, "
              << data.database.size() << " in the database, " << data.update_file.size()
              << " in the update file\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "make_demo_data: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
}
