#pragma once

#include <QString>
#include <QTemporaryDir>

#include <set>

namespace ferncard::bench {

// The scratch folder of one benchmark run, removed when the run ends: the
// settings the windows read (language already chosen, so no first-run
// dialog) and the sample books, each generated on first use and kept for the
// rest of the run. Nothing outside it is read or written.
class BenchFolder
{
public:
    BenchFolder();

    // False when the temporary folder or the settings could not be made.
    bool isValid() const { return m_valid; }

    // The folder to use as XDG_CONFIG_HOME, or with QSettings::setPath, so
    // that "Ferncard/Ferncard.conf" in it is the settings file.
    QString configFolder() const;

    // A path for a scratch file of the run.
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // A program folder holding a book of `contacts` generated contacts (an
    // empty book for 0). Throws StoreError when it can't be made.
    QString bookFolder(int contacts);

    // A copy of that book of its own, for benchmarks that write to it, so the
    // shared one keeps its exact size.
    QString writableBookFolder(int contacts);

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    std::set<QString> m_made;
};

} // namespace ferncard::bench
