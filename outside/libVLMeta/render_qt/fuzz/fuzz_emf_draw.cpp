// Page bytes from the database or a mailing file, drawn: the stored page rebuilt, then its
// records played onto a 200 x 300 image. Any input may be refused; none may crash, read
// out of bounds or allocate without bound.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sanitizer/lsan_interface.h>

#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"

namespace {

// References to other pages find the page itself: its own records are the only ones the
// input holds.
class SamePage : public vlmeta::PageSource {
public:
    explicit SamePage(emf::ByteView page) : page_(page) {}
    emf::ByteView page(uint32_t) override { return page_; }

private:
    emf::ByteView page_;
};

void draw(emf::ByteView page, const std::vector<vlmeta::EmbeddedFontFile>& fonts = {})
{
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    vlmeta::QPainterCanvas canvas(painter);
    try {
        const emf::Header header = emf::readHeader(page);
        if (header.frame.right <= header.frame.left || header.frame.bottom <= header.frame.top)
            return;
        canvas.setTransform(vlmeta::deviceToTarget(header, vlmeta::RectD{0, 0, 200, 300}));
        vlmeta::EmfPlayer(canvas, [](const std::string&) {}).play(page, fonts);
    } catch (const emf::EmfError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
    // The font database is read once, before the first input. fontconfig's parser of its own
    // configuration keeps a pattern it never frees; that is not the drawing's leak.
    {
        __lsan::ScopedDisabler fontconfigSetup;
        QFontDatabase::families();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const emf::ByteView page(data, size);
    SamePage others(page);
    try {
        const vlmeta::RebuiltPage rebuilt = vlmeta::rebuildPage(page, 1, others);
        draw(emf::ByteView(rebuilt.bytes), rebuilt.fonts);
    } catch (const vlmeta::PageRebuildError&) {
    }
    draw(page);
    return 0;
}
