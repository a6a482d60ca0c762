#include "shared_gl_context.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Where Qt keeps the context shared with the web engine; exported by Qt GUI
// and read by the engine as its own start routine runs.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace quillet {

void SharedGlContext::defer()
{
    if (qt_gl_global_share_context())
        return;
    // Seeing a shared context there, neither the engine's start routine nor
    // the application object makes one; it is made by ensure().
    qt_gl_set_global_share_context(new QOpenGLContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void SharedGlContext::ensure()
{
    QOpenGLContext *shared = qt_gl_global_share_context();
    if (!shared || shared->isValid())
        return;
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->create();
}

} // namespace quillet
