// png_to_rgba FILE.png SYMBOL OUT.cpp: decodes a PNG to 8-bit RGBA (top row
// first) and writes a translation unit defining
//   extern const unsigned char korv_embedded::SYMBOL[];
//   extern const unsigned korv_embedded::SYMBOL_width, SYMBOL_height;
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Anything other than exactly three arguments exits with 2; decode and read failures below
    // exit with 1.
    if (argc != 4) {
        std::fprintf(stderr, "usage: png_to_rgba FILE.png SYMBOL OUT.cpp\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // This call reads only the header, which fills in width and height; on failure libpng puts its
    // error text in image.message.
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
        return 1;
    }
    // Setting format before finish_read makes libpng convert the source to 8-bit RGBA, so
    // PNG_IMAGE_SIZE gives width*height*4 bytes: a 3x2 image gives 24.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for packed rows, top row first.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
        return 1;
    }
    const std::string sym = argv[2];
    std::string out = "namespace korv_embedded {\nextern const unsigned char " + sym + "[];\nextern const unsigned " +
                      sym + "_width;\nextern const unsigned " + sym + "_height;\nalignas(16) const unsigned char " +
                      sym + "[] = {";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Each output line holds 24 values, six RGBA pixels; the comma after the last value is
        // legal in an initializer.
        if (i % 24 == 0) out += "\n";
        out += std::to_string(pixels[i]);
        out += ',';
    }
    out += "\n};\nconst unsigned " + sym + "_width = " + std::to_string(image.width) + ";\nconst unsigned " + sym +
           "_height = " + std::to_string(image.height) + ";\n}\n";
    std::ofstream o(argv[3], std::ios::binary);
    o << out;
    // The stream's state after the write decides the exit code, so a file that cannot be opened or
    // written gives 1.
    return o ? 0 : 1;
}
