// artgen: paints the game's procedural artwork (board frames, backdrops, tray, panels, buttons and
// effect sprites) into the asset tree, each with a one-sprite sheet named after the file.
//
//   artgen <assets dir>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tools/artgen/art.h"
#include "tools/common/files.h"
#include "tools/common/json_file.h"
#include "tools/common/png_io.h"

namespace {

struct Job {
    std::string path;  // relative to the asset tree, without ".png"
    std::function<pwtools::ImageF()> paint;
};

bool Write(const std::string& assets, const Job& job, const pwtools::ImageF& img) {
    std::string error;
    const std::string png = assets + "/" + job.path + ".png";
    if (!pwtools::MakeParentDirs(png) || !pwtools::WritePng(png, pwtools::ToImage8(img), error)) {
        std::cerr << "artgen: " << (error.empty() ? "cannot create folder for " + png : error)
                  << "\n";
        return false;
    }
    const std::string name = job.path.substr(job.path.find_last_of('/') + 1);
    const pwtools::Json sheet = {
        {"texture", job.path + ".png"},
        {"pixelsPerUnit", 100},
        {"sprites", {{name, {{"rect", {0, 0, img.w, img.h}}, {"pivot", {img.w / 2, img.h / 2}}}}}}};
    if (!pwtools::WriteJson(assets + "/" + job.path + ".json", sheet)) {
        std::cerr << "artgen: cannot write " << job.path << ".json\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: artgen <assets dir>\n";
        return 2;
    }
    using namespace artgen;
    auto start = std::chrono::steady_clock::now();
    const std::vector<Job> jobs = {
        {"frames/B1", [] { return PaintFrame(FrameStyle::Wood); }},
        {"frames/B2", [] { return PaintFrame(FrameStyle::Slate); }},
        {"frames/B3", [] { return PaintFrame(FrameStyle::Linen); }},
        {"ui/backdrop_play", [] { return PaintBackdrop(Backdrop::Play); }},
        {"ui/backdrop_menu", [] { return PaintBackdrop(Backdrop::Menu); }},
        {"ui/backdrop_loading", [] { return PaintBackdrop(Backdrop::Loading); }},
        {"ui/tray", PaintTray},
        {"ui/panel", PaintPanel},
        {"ui/button", PaintButton},
        {"ui/button_round", PaintRoundButton},
        {"ui/white", PaintWhite},
        {"fx/spark", PaintSpark},
        {"fx/seam_dot", PaintSeamDot},
        {"ui/card_shadow", PaintCardShadow},
        {"ui/thumb_shadow", PaintThumbShadow},
        {"ui/scrim", PaintScrim},
        {"ui/button_categories", PaintCategoriesButton},
        {"ui/button_pause", PaintPauseButton},
        {"ui/button_settings", PaintSettingsButton},
        {"ui/button_preview", PaintPreviewButton},
        {"ui/button_edges", PaintEdgesButton},
        {"ui/knob", PaintKnob},
        {"ui/spinner", PaintSpinner},
        {"ui/bar", PaintBar},
        {"ui/mount", PaintMount},
    };
    bool ok = true;
    for (const Job& job : jobs) ok = Write(argv[1], job, job.paint()) && ok;
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "artgen: " << jobs.size() << " images, " << ms << " ms\n";
    return ok ? 0 : 1;
}
