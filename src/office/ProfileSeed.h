#pragma once

// The private profile each office starts in: its URL, and what is put into it
// beforehand so that a headless start takes a fraction of a second.

#include <QByteArray>
#include <QString>

namespace office {

// Where the office is installed.
constexpr const char* kProgramDir = "/usr/lib/libreoffice/program";

// The profile folder's URL, as the office names it.
QByteArray ProfileUrl(const QString& profileDir);

// The office expands its own macros in a -env: value ("$HOME" becomes a folder
// of its choosing, "\\" escapes the next character): encoded, they are taken
// literally, and the office reads back the same URL.
QByteArray LiteralForOffice(QByteArray url);

// Makes the profile's folders (its own temporary and home folders among them),
// records the version seen, and copies in the extensions registered by an
// earlier start of the same installation.
void SeedProfile(const QString& profileDir);

// Keeps the extensions a started office registered in its profile, for the
// profiles of later starts; nothing when one is kept already.
void KeepExtensionsTemplate(const QString& profileDir);

} // namespace office
