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
#include "tools/common/jpeg_io.h"
#include "tools/common/json_file.h"
#include "tools/common/png_io.h"

namespace {

// Lossless PNG by default. The large painted art is JPEG (quality 90): its grain and dither cost
// PNG three to ten times as much, and the loss is below what the dither itself varies; art with
// transparency then has its alpha in a grey PNG beside it.
enum class Format { Png, Jpeg, JpegAndAlpha };
constexpr int kJpegQuality = 90;

struct Job {
    std::string path;  // relative to the asset tree, without the extension
    std::function<pwtools::ImageF()> paint;
    Format format = Format::Png;
};

bool Write(const std::string& assets, const Job& job, const pwtools::ImageF& img) {
    std::string error;
    const std::string base = assets + "/" + job.path;
    const pwtools::Image8 pixels = pwtools::ToImage8(img);
    bool ok = false;
    switch (job.format) {
        case Format::Png:
            ok = pwtools::MakeParentDirs(base + ".png") &&
                 pwtools::WritePng(base + ".png", pixels, error);
            break;
        case Format::Jpeg:
            ok = pwtools::WriteJpeg(base + ".jpg", pixels, kJpegQuality, error);
            break;
        case Format::JpegAndAlpha: {
            // The alpha without dither: a soft shadow then steps by 1/255 of its darkness, too
            // little to band, and the PNG shrinks to a small fraction.
            pwtools::Image8 layered = pixels;
            const pwtools::Image8 plain = pwtools::ToImage8(img, false);
            for (size_t i = 3; i < layered.rgba.size(); i += 4) layered.rgba[i] = plain.rgba[i];
            ok = pwtools::WriteJpegAndAlpha(base + ".jpg", base + "_alpha.png", layered,
                                            kJpegQuality, error);
            break;
        }
    }
    if (!ok) {
        std::cerr << "artgen: " << (error.empty() ? "cannot create folder for " + base : error)
                  << "\n";
        return false;
    }
    const std::string name = job.path.substr(job.path.find_last_of('/') + 1);
    pwtools::Json sheet = {{"texture", job.path + (job.format == Format::Png ? ".png" : ".jpg")}};
    if (job.format == Format::JpegAndAlpha) sheet["alpha"] = job.path + "_alpha.png";
    sheet["pixelsPerUnit"] = 100;
    sheet["sprites"] = {
        {name, {{"rect", {0, 0, img.w, img.h}}, {"pivot", {img.w / 2, img.h / 2}}}}};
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
        {"frames/B1", [] { return PaintFrame(FrameStyle::Wood); }, Format::JpegAndAlpha},
        {"frames/B2", [] { return PaintFrame(FrameStyle::Slate); }, Format::JpegAndAlpha},
        {"frames/B3", [] { return PaintFrame(FrameStyle::Linen); }, Format::JpegAndAlpha},
        {"ui/backdrop_play", [] { return PaintBackdrop(Backdrop::Play); }, Format::Jpeg},
        {"ui/backdrop_menu", [] { return PaintBackdrop(Backdrop::Menu); }, Format::Jpeg},
        {"ui/backdrop_loading", [] { return PaintBackdrop(Backdrop::Loading); }, Format::Jpeg},
        {"ui/tray", PaintTray, Format::JpegAndAlpha},
        {"ui/panel", PaintPanel, Format::JpegAndAlpha},
        {"ui/button", PaintButton},
        {"ui/button_round", PaintRoundButton},
        {"ui/white", PaintWhite},
        {"fx/spark", PaintSpark},
        {"fx/seam_dot", PaintSeamDot},
        {"ui/card_shadow", PaintCardShadow, Format::JpegAndAlpha},
        {"ui/thumb_shadow", PaintThumbShadow, Format::JpegAndAlpha},
        {"ui/scrim", PaintScrim, Format::JpegAndAlpha},
        {"ui/button_categories", PaintCategoriesButton},
        {"ui/button_pause", PaintPauseButton},
        {"ui/button_settings", PaintSettingsButton},
        {"ui/button_preview", PaintPreviewButton},
        {"ui/button_edges", PaintEdgesButton},
        {"ui/knob", PaintKnob},
        {"ui/spinner", PaintSpinner},
        {"ui/bar", PaintBar},
        {"ui/mount", PaintMount, Format::JpegAndAlpha},
    };
    bool ok = true;
    for (const Job& job : jobs) ok = Write(argv[1], job, job.paint()) && ok;
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "artgen: " << jobs.size() << " images, " << ms << " ms\n";
    return ok ? 0 : 1;
}
