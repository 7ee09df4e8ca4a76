#pragma once
// A finished PDF document in memory, not yet written anywhere.

#include <QByteArray>

namespace pulsa {

struct PdfDocument {
    QByteArray bytes;
    int pageCount = 0;
};

}  // namespace pulsa
