// embed_text FILE SYMBOL OUT.cpp: writes a translation unit that defines
// `const std::string_view korv_embedded::SYMBOL` over the bytes of FILE.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed_text FILE SYMBOL OUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed_text: cannot read %s\n", argv[1]);
        return 1;
    }
    // The whole file is read in binary mode, so bytes are kept as they are.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string sym = argv[2];
    std::string out = "#include <string_view>\nnamespace korv_embedded {\nalignas(16) static const char " + sym +
                      "_bytes[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out += "\n";
        // Each byte is written as a signed char value, so it stays within char's range where char
        // is signed: byte 0xFF is written as -1.
        out += std::to_string(static_cast<int>(static_cast<signed char>(bytes[i])));
        out += ',';
    }
    // A trailing 0 ends the array, but the view's length is the file's size, so the view leaves it
    // out. An empty file still gives a one-element array. The extern declaration gives the const
    // view external linkage.
    out += "0};\nextern const std::string_view " + sym + ";\nconst std::string_view " + sym + "(" + sym +
           "_bytes, " + std::to_string(bytes.size()) + ");\n}\n";
    std::ofstream o(argv[3], std::ios::binary);
    o << out;
    return o ? 0 : 1;
}
