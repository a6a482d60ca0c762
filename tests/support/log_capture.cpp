/*
 * Installs itself as Qt's message handler and stores each message before passing it on to the
 * handler it replaced. Qt takes a plain function, so the static handler finds its object through
 * activeCapture, which the constructor sets before installing.
 */
#include "log_capture.h"

#include <QMutexLocker>

namespace quillet::test {

namespace {
LogCapture *activeCapture = nullptr;
}

LogCapture::LogCapture()
{
    Q_ASSERT(!activeCapture);
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = activeCapture;
    if (!capture)
        return;
    {
        // The lock covers only the append and is released before forwarding, so the previous
        // handler runs without it.
        QMutexLocker lock(&capture->m_mutex);
        const QString category = context.category ? QString::fromUtf8(context.category) : QString();
        capture->m_lines.append(category + QStringLiteral(": ") + message);
    }
    if (capture->m_previous)
        capture->m_previous(type, context, message);
}

} // namespace quillet::test
