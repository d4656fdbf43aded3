#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

namespace ondrel::journey {

// Another application on the same desktop: a window that copies what it is told to (the
// helper program's "window" mode), or a focused text field that reports what is pasted into
// it.
class OtherApplication {
public:
    enum class Kind { copier, textField };
    explicit OtherApplication(Kind kind);
    ~OtherApplication();
    OtherApplication(const OtherApplication &) = delete;
    OtherApplication &operator=(const OtherApplication &) = delete;

    // Starts it and waits until it is ready (for a text field: focused).
    bool start();
    qint64 pid() const { return m_process.processId(); }
    // Copies these representations (type, bytes; bytes "@<path>" for a file's content).
    bool copy(const QList<QPair<QString, QByteArray>> &representations);
    // What the text field holds now (after the last report).
    QString fieldText();
    void clearField();

private:
    bool waitForLine(const QByteArray &prefix, int ms);

    Kind m_kind;
    QProcess m_process;
    QByteArray m_output;
    QString m_field;
};

} // namespace ondrel::journey
