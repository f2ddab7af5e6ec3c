/*
 * Runs emf2svg-conv on an EMF file and picks the text elements out of its SVG with regular
 * expressions, in the order they appear. The patterns rely on the attribute order and spacing the
 * converter prints; an element that does not match is left out, so callers should compare the
 * number of results with the number of runs they expect.
 */
#include "platform/emf/tests/SvgOracle.h"

#include "platform/process/ChildProcess.h"

#include <chrono>
#include <regex>
#include <stdexcept>

namespace emftest {

std::vector<OracleText> convertWithOracle(const std::filesystem::path& emfFile, const TempDir& dir)
{
    const std::string svg = (dir.path() / (emfFile.stem().string() + ".svg")).string();
    const std::string in = emfFile.string();
    const char* argv[] = {"emf2svg-conv", "-i", in.c_str(), "-o", svg.c_str(), nullptr};
    const platform::CommandResult result = platform::runCommand(argv, std::chrono::seconds(30));
    if (result.exitCode != 0)
        throw std::runtime_error("emf2svg-conv failed on " + in);
    const std::string body = readFile(svg);
    // Text coordinates are relative to the translated group, so its shift is added back; without
    // such a group it stays 0.
    double shiftX = 0, shiftY = 0;
    std::smatch m;
    if (std::regex_search(body, m, std::regex(R"re(<g transform="translate\(([-0-9.]+), ([-0-9.]+)\)")re"))) {
        shiftX = std::stod(m[1]);
        shiftY = std::stod(m[2]);
    }
    const std::regex textElement(
        R"re(<text [^>]*? x="([-0-9.]+)" y="([-0-9.]+)" font-size="([-0-9.]+)"[^>]*><!\[CDATA\[(.*?)\]\]></text>)re");
    std::vector<OracleText> out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), textElement); it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[1]) + shiftX, std::stod((*it)[2]) + shiftY, std::stod((*it)[3]), (*it)[4]});
    return out;
}

} // namespace emftest
