// piecegen: cuts the puzzle's pieces and writes their shapes, sprite sheet, layout and seam
// curves into the asset tree; with --check, verifies a tree it wrote.
//
//   piecegen --out <assets dir>                  every grid
//   piecegen --check <assets dir> [<cols>x<rows>]  one grid, 6x4 when none is named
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

// Wrong arguments exit with 2, which callers can tell from the 1 of a failed check or write.
int Usage() {
    std::cerr << "usage: piecegen --out <assets dir> | --check <assets dir> [<cols>x<rows>]\n";
    return 2;
}

// Reports the failure and returns, so that main can still write the remaining files.
bool WriteJson(const std::string& path, const pwtools::Json& v) {
    if (pwtools::WriteJson(path, v)) return true;
    std::cerr << "piecegen: cannot write " << path << "\n";
    return false;
}

// The folder is made first, and `error` is set only by WritePng. An empty `error` after a failure
// therefore means that the folder was the problem.
bool WritePngFile(const std::string& path, const pwtools::Image8& img) {
    std::string error;
    if (pwtools::MakeParentDirs(path) && pwtools::WritePng(path, img, error)) return true;
    std::cerr << "piecegen: " << (error.empty() ? "cannot create folder for " + path : error)
              << "\n";
    return false;
}

// The offered grid named "<cols>x<rows>", or false.
bool FindGrid(const std::string& name, piecegen::CutParams& out) {
    // Compares the text with the names of the offered grids and parses nothing, so a size that is
    // not offered is refused like a misspelt one. `out` is unchanged on false.
    for (const piecegen::CutParams& g : piecegen::AllGrids())
        if (piecegen::GridName(g) == name) {
            out = g;
            return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1], dir = argv[2];
    if (mode == "--check") {
        piecegen::CutParams grid;
        // With no name given, `grid` keeps the defaults of CutParams.
        if (argc > 4 || (argc == 4 && !FindGrid(argv[3], grid))) return Usage();
        if (!piecegen::CheckPieceSet(dir, grid, std::cerr)) return 1;
        std::cout << "piecegen --check: " << dir << " holds a sound " << piecegen::GridName(grid)
                  << " piece set\n";
        return 0;
    }
    if (mode != "--out" || argc != 3) return Usage();

    bool ok = true;
    // Each grid is cut and written on its own, and the time printed at the end covers both.
    for (const piecegen::CutParams& grid : piecegen::AllGrids()) {
        auto start = std::chrono::steady_clock::now();
        const piecegen::PuzzleCut cut = piecegen::MakeCut(grid);
        const piecegen::PieceFiles files = piecegen::FilesFor(grid);
        pwtools::Image8 atlas = piecegen::BuildMaskAtlas(cut);
        // The write stands before `&& ok`, here and below, so one failure does not skip the other
        // files but still makes the exit code 1.
        ok = WritePngFile(dir + "/" + files.atlas, atlas) && ok;
        ok = WriteJson(dir + "/" + files.sheet, piecegen::SheetJson(cut)) && ok;
        ok = WriteJson(dir + "/" + files.layout, piecegen::LayoutJson(cut)) && ok;
        ok = WriteJson(dir + "/" + files.seams, piecegen::SeamsJson(cut)) && ok;
        // The contact sheet draws the seams of piece (2, 1), so every offered grid needs that
        // piece. It reads the atlas built above, showing the same shapes that were written.
        ok =
            WritePngFile(dir + "/" + files.contact, piecegen::ContactSheet(cut, atlas, 2, 1)) && ok;
        auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::cout << "piecegen: " << piecegen::GridName(grid) << ", " << cut.pieces.size()
                  << " pieces, atlas " << cut.atlas_w << " x " << cut.atlas_h << ", " << ms
                  << " ms\n";
    }
    return ok ? 0 : 1;
}
