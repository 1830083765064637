#include "foundation/foldname.h"

#include <QByteArray>
#include <QString>

namespace kv {

std::string FoldName(std::string_view name) {
    std::string out(name);
    bool ascii = true;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) ascii = false;
        else if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + ('a' - 'A'));
    }
    if (ascii) return out;
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QByteArray back = text.toUtf8();
    if (std::string_view(back.constData(), static_cast<size_t>(back.size())) != name) return out;  // not UTF-8
    // Full folding: the full upper case ("ß" is "SS", "ﬁ" is "FI") folded
    // again; the dotless i keeps its own letter, as full folding has it.
    QString folded;
    folded.reserve(text.size());
    QString run;
    auto flush = [&] {
        // "ẞ" folds to "ß" only, which a second round makes "ss"
        for (int round = 0; round < 2; ++round) run = run.toUpper().toCaseFolded();
        folded += run;
        run.clear();
    };
    for (QChar ch : text.normalized(QString::NormalizationForm_D)) {
        if (ch == QChar(0x0131)) {
            flush();
            folded += ch;
        } else {
            run += ch;
        }
    }
    flush();
    return folded.normalized(QString::NormalizationForm_C).toStdString();
}

namespace {
std::string SlashPath(std::string_view path) {
    std::string p(path);
    for (auto& c : p) if (c == '\\') c = '/';
    return p;
}
}  // namespace

bool SameFileName(std::string_view a, std::string_view b) {
    return a == b || FoldName(SlashPath(a)) == FoldName(SlashPath(b));
}

}  // namespace kv
