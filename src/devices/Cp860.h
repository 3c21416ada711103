#pragma once

#include <QByteArray>
#include <QString>

namespace trelva::devices {

// Receipt printers in Brazil print Portuguese text in code page 860. Characters the page lacks
// are written as their closest plain form: accents dropped where the page has no accented
// letter ("ÿ" → "y"), typographic punctuation as ASCII ("…" → "...", "—" → "-"), the
// non-breaking space as a space, anything else as "?". Control characters become spaces so
// that text can never issue a printer command.
QByteArray toCp860(const QString& text);

// The text the printer shows for bytes of code page 860 (control bytes read as they are).
QString fromCp860(const QByteArray& bytes);

}  // namespace trelva::devices
