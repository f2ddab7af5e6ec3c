// VL_BENCH_KEEP=FOLDER keeps one drawing of each kind there (ours.png, picture.png,
// print.pdf) for a look.
//
// The cost of drawing pages with our player over what Qt itself needs for the same
// drawing: a letter page (a logo image, rules, a clip, an address and 30 lines of text
// with spacing arrays) into a 96-dpi A4 image, and 20 of them printed to a PDF file.
// The baselines play a QPicture recorded once from the same page: only Qt's own drawing.
#include "bench/common/BenchCheck.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"
#include "outside/libVLMeta/render_qt/PagePrintProc.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "platform/emf/RecordTypes.h"
#include "shared/ipc/SvcProxy.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pagetest;

constexpr int WIDTH = 794, HEIGHT = 1123;  // A4 at 96 dpi
constexpr int SHEETS = 20;

// A 240 x 96 logo of 24 bits, drawn at (200, 150) twice its size.
std::string logoRecord()
{
    constexpr uint32_t w = 240, h = 96, row = w * 3;
    std::string bits;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < row; ++x)
            bits.push_back(static_cast<char>((x * 7 + y * 3) & 0xFF));
    const std::string info = u32s({40, w, h, 0x00180001, 0, static_cast<uint32_t>(bits.size()), 0, 0, 0, 0});
    const uint32_t offBmi = 80, offBits = offBmi + static_cast<uint32_t>(info.size());
    return record(emf::rec::STRETCHDIBITS,
                  u32s({0, 0, 0, 0, 200, 150, 0, 0, w, h, offBmi, static_cast<uint32_t>(info.size()), offBits,
                        static_cast<uint32_t>(bits.size()), 0, 0xCC0020, 2 * w, 2 * h}) +
                      info + bits);
}

std::string printedText(int32_t x, int32_t y, const std::string& text)
{
    std::vector<uint32_t> dx;
    for (char c : text)
        dx.push_back(c == ' ' || c == 'i' || c == 'l' || c == '.' || c == ',' ? 10 : (c >= 'A' && c <= 'Z') ? 26 : 20);
    return textOut(x, y, std::u16string(text.begin(), text.end()), dx);
}

// The captured page and its stored form (the same records: nothing reused).
Page letterPage()
{
    std::vector<Item> items;
    items.push_back(plain(logoRecord()));
    // Rules: a 3-pixel black pen, a line under the letterhead and one above the footer.
    items.push_back(plain(record(emf::rec::CREATEPEN, u32s({2, 0, 3, 0, 0}))));
    items.push_back(plain(selectObject(2)));
    for (int32_t y : {400, 3300})
        items.push_back(plain(record(4, u32s({0, 0, 0, 0, 2}) + u32s({200, static_cast<uint32_t>(y), 2280,
                                                                         static_cast<uint32_t>(y)}))));
    // The text area is clipped to the printable margins.
    items.push_back(plain(record(30, u32s({150, 150, 2330, 3358}))));
    items.push_back(plain(textColour(0)));
    items.push_back(plain(font(u"Liberation Sans")));
    items.push_back(plain(selectObject(1)));
    const char* address[] = {"Person 1", "1 Main Street", "Springfield 1000"};
    int32_t y = 732;
    for (const char* line : address)
        items.push_back(plain(printedText(531, y, line))), y += 50;
    for (int line = 0; line < 30; ++line)
        items.push_back(plain(printedText(295, 1181 + 50 * line,
                                          "Line " + std::to_string(line + 1) +
                                              ": we write to let you know about the changes to your account.")));
    return makePage(items);
}

const Page& page()
{
    static const Page p = letterPage();
    return p;
}

emf::ByteView original() { return emf::ByteView(page().original); }

// The page recorded once into a picture, mapped onto a target of `width` x `height`.
QPicture recorded(double width, double height)
{
    QPicture picture;
    QPainter painter(&picture);
    vlmeta::QPainterCanvas canvas(painter);
    canvas.setTransform(vlmeta::deviceToTarget(emf::readHeader(original()), vlmeta::RectD{0, 0, width, height}));
    vlmeta::EmfPlayer(canvas).play(original());
    painter.end();
    return picture;
}

void drawOurs(QImage& image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    vlmeta::QPainterCanvas canvas(painter);
    canvas.setTransform(vlmeta::deviceToTarget(emf::readHeader(original()), vlmeta::RectD{0, 0, WIDTH, HEIGHT}));
    vlmeta::EmfPlayer(canvas).play(original());
}

void drawPicture(QImage& image, QPicture& picture)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    picture.play(&painter);
}

void BM_PageIntoImage(benchmark::State& state)
{
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    if (const char* keep = std::getenv("VL_BENCH_KEEP")) {
        drawOurs(image);
        image.save(QString(keep) + "/ours.png");
        QPicture picture = recorded(WIDTH, HEIGHT);
        drawPicture(image, picture);
        image.save(QString(keep) + "/picture.png");
    }
    for (auto _ : state) {
        drawOurs(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PictureIntoImage(benchmark::State& state)
{
    QPicture picture = recorded(WIDTH, HEIGHT);
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        drawPicture(image, picture);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Never connects: the pages are loaded before they are asked for.
Ipc::SvcProxy& idleProxy()
{
    static Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", "9"), Ipc::Timeouts());
    return proxy;
}

std::string pdfPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("vl-bench-draw-") + name + ".pdf")).string();
}

// 20 sheets of the page through the print procedure; false when they were not printed.
bool printOurs(const std::string& path)
{
    auto job = std::make_shared<CVLJob>("Letters");
    auto doc = std::make_shared<CVLDocument>("letters.pdf");
    const SharedMemBuffer data = SharedMemBuffer::copyOf(page().stored.data(), page().stored.size());
    for (uint32_t n = 1; n <= SHEETS; ++n) {
        auto p = CVLPage::create(vlmeta::pageDataName(n));
        p->setData(data);
        doc->getSection(0)->addPage(p, false);
    }
    job->addLettersDoc(doc);
    auto print = std::make_shared<PagePrintProc>(idleProxy(), job, vlmeta::PrintTarget::pdfFile(QString::fromStdString(path)));
    if (!print->canPrint())
        return false;
    for (const auto& p : job->doc(0)->sect(0)->pages)
        p->requestData(*print, job->doc(0)->id);
    print->endWhenIdle();
    return print->renderState() == PageRenderProc::FINISHED;
}

void printPicture(const std::string& path, QPicture& picture)
{
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    for (int i = 0; i < SHEETS; ++i) {
        if (i > 0)
            writer.newPage();
        painter.save();
        picture.play(&painter);
        painter.restore();
    }
}

void BM_PrintToPdf(benchmark::State& state)
{
    if (const char* keep = std::getenv("VL_BENCH_KEEP"))
        printOurs(std::string(keep) + "/print.pdf");
    const std::string path = pdfPath("ours");
    for (auto _ : state) {
        if (!printOurs(path)) {
            state.SkipWithError("the pages were not printed");
            return;
        }
    }
    std::filesystem::remove(path);
}

void BM_PicturesToPdfWriter(benchmark::State& state)
{
    // The sheet of the print target: A4 at 1200 dpi, without margins.
    QPicture picture = recorded(210 / 25.4 * 1200, 297 / 25.4 * 1200);
    const std::string path = pdfPath("pictures");
    for (auto _ : state)
        printPicture(path, picture);
    std::filesystem::remove(path);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_PageIntoImage", BM_PageIntoImage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PictureIntoImage", BM_PictureIntoImage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PrintToPdf", BM_PrintToPdf)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PicturesToPdfWriter", BM_PicturesToPdfWriter)->Unit(benchmark::kMillisecond);
    bench::addSlowdown("vlmeta_draw_page_96dpi", "BM_PageIntoImage", "BM_PictureIntoImage", 1.5);
    bench::addSlowdown("vlmeta_print_20_pages_pdf", "BM_PrintToPdf", "BM_PicturesToPdfWriter", 1.5);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::main(argc, argv);
}
