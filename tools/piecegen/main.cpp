// piecegen: cuts the puzzle's pieces and writes their shapes, sprite sheet, layout and seam
// curves into the asset tree; with --check, verifies a tree it wrote.
//
//   piecegen --out <assets dir>
//   piecegen --check <assets dir>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/common/files.h"
#include "tools/common/json_file.h"
#include "tools/common/png_io.h"
#include "tools/piecegen/check.h"
#include "tools/piecegen/outputs.h"

namespace {

int Usage() {
    std::cerr << "usage: piecegen --out <assets dir> | --check <assets dir>\n";
    return 2;
}

bool WriteJson(const std::string& path, const pwtools::Json& v) {
    if (pwtools::WriteJson(path, v)) return true;
    std::cerr << "piecegen: cannot write " << path << "\n";
    return false;
}

bool WritePngFile(const std::string& path, const pwtools::Image8& img) {
    std::string error;
    if (pwtools::MakeParentDirs(path) && pwtools::WritePng(path, img, error)) return true;
    std::cerr << "piecegen: " << (error.empty() ? "cannot create folder for " + path : error)
              << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const std::string mode = argv[1], dir = argv[2];
    if (mode == "--check") {
        if (!piecegen::CheckPieceSet(dir, std::cerr)) return 1;
        std::cout << "piecegen --check: " << dir << " is a sound piece set\n";
        return 0;
    }
    if (mode != "--out") return Usage();

    auto start = std::chrono::steady_clock::now();
    piecegen::PuzzleCut cut = piecegen::MakeCut(piecegen::CutParams{});
    pwtools::Image8 atlas = piecegen::BuildMaskAtlas(cut);
    bool ok = WritePngFile(dir + "/sheets/pieces.png", atlas);
    ok = WriteJson(dir + "/sheets/pieces.json", piecegen::SheetJson(cut)) && ok;
    ok = WriteJson(dir + "/sheets/pieces_layout.json", piecegen::LayoutJson(cut)) && ok;
    ok = WriteJson(dir + "/curves/seams.json", piecegen::SeamsJson(cut)) && ok;
    ok = WritePngFile(dir + "/debug/contact_sheet.png", piecegen::ContactSheet(cut, atlas, 2, 1)) &&
         ok;
    if (!ok) return 1;
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "piecegen: " << cut.pieces.size() << " pieces, atlas " << cut.atlas_w << " x "
              << cut.atlas_h << ", " << ms << " ms\n";
    return 0;
}
