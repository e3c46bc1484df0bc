/*
 * Draws mpv's video into a QOpenGLWidget. The mpv render context needs a current GL context and a
 * live mpv handle, so it is made when the later of the two arrives: by initializeGL() for the GL
 * context, by attachContext() for a new handle. mpv announces frames on its own thread; the
 * announcement is queued to the GUI thread as an update(), and Qt then calls paintGL().
 */
#include "MzMpvRenderWidget.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <mpv/render_gl.h>

#include "MzLogger.h"
#include "MzMpvPlayer.h"

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

} // namespace

MzMpvRenderWidget::MzMpvRenderWidget(MzMpvPlayer *player, QWidget *parent) : QOpenGLWidget(parent), m_player(player) {}

MzMpvRenderWidget::~MzMpvRenderWidget()
{
    releaseContext();
}

void MzMpvRenderWidget::releaseContext()
{
    if (!m_render)
        return;
    // mpv frees its GL objects in the next call, so the widget's context has to be current.
    makeCurrent();
    mpv_render_context_free(m_render);
    m_render = nullptr;
    doneCurrent();
}

void MzMpvRenderWidget::initializeGL()
{
    // The GL context goes when the widget moves to another window; the mpv context goes with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MzMpvRenderWidget::releaseContext,
            Qt::UniqueConnection);
    createRenderContext();
}

void MzMpvRenderWidget::attachContext()
{
    // While isValid() is false there is no GL context yet; initializeGL() makes the render context
    // later.
    if (m_render || !isValid())
        return;
    makeCurrent();
    createRenderContext();
    doneCurrent();
    update();
}

void MzMpvRenderWidget::createRenderContext()
{
    if (m_render || !m_player || !m_player->handle())
        return;
    mpv_opengl_init_params glInit{&procAddress, nullptr};
    const char *api = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, m_player->handle(), params) < 0) {
        logPrint(LOG_ERROR, "[MzMpvRenderWidget] %s", "mpv_render_context_create failed");
        m_render = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(m_render, &MzMpvRenderWidget::onUpdate, this);
}

void MzMpvRenderWidget::paintGL()
{
    if (!m_render) {
        QOpenGLFunctions *gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // mpv wants device pixels: a width of 400 at a ratio of 1.5 gives 600.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    // OpenGL counts rows from the bottom, so without the flip the picture would stand on its head.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_render, params);
}

// Called on one of mpv's threads when a new frame is due.
void MzMpvRenderWidget::onUpdate(void *context)
{
    auto *self = static_cast<MzMpvRenderWidget *>(context);
    QMetaObject::invokeMethod(
        self, [self] { self->update(); }, Qt::QueuedConnection);
}
