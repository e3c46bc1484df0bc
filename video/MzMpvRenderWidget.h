#pragma once

#include <QOpenGLWidget>
#include <QPointer>

struct mpv_render_context;
class MzMpvPlayer;

// Draws the frames of one MzMpvPlayer with mpv's OpenGL render API.
class MzMpvRenderWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit MzMpvRenderWidget(MzMpvPlayer *player, QWidget *parent = nullptr);
    ~MzMpvRenderWidget() override;

    // Frees the mpv render context (it must go before the mpv handle); black frames afterwards.
    void releaseContext();
    // Makes the render context for the player's new mpv handle, once the GL context exists.
    void attachContext();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void createRenderContext();
    static void onUpdate(void *context);

    QPointer<MzMpvPlayer> m_player;
    mpv_render_context *m_render = nullptr;
};
