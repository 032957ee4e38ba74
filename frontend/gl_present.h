// The GPU present path: the display's frame kept as a texture that only the
// tiles drawn on are uploaded to, and the colours looked up on the GPU.
//
// Palette display: the 8-bit index frame is a GL_R8 texture and the colour
// table a 256×1 RGBA texture; a fragment shader fetches a pixel's index and
// its colour with exact texel fetches, so a palette animation uploads 1 KB
// instead of every pixel it recolours. True-colour display: the frame is an
// RGBA texture updated in the drawn tiles. The frame and the colour table
// stay on the CPU, so a lost context costs only a whole upload.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/display.h"

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWidget>

class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

namespace vortelle::frontend {

enum class PresentChoice {
    Auto,    // OpenGL when the renderer is not a software one, else raster
    Gl,      // OpenGL whatever the renderer (tests on a software renderer)
    Raster,  // the display converts the changes into the window's image
};

// A renderer string that names a software rasteriser (llvmpipe, softpipe,
// swrast and their like): there the GPU path costs far more than raster.
bool IsSoftwareRenderer(std::string_view renderer);

// The renderer an OpenGL context of the kind the presenter asks for reports
// on this display; nothing when no such context can be made current.
std::optional<std::string> ProbeGlRenderer();

// The path to take for a choice, with the probed renderer (empty: none), and
// a line that says why for --verbose.
struct PresentDecision {
    bool gl = false;
    std::string reason;
};
PresentDecision DecidePresent(PresentChoice choice, const std::optional<std::string>& renderer);

// A child widget that covers its parent and shows a Display through OpenGL.
// It takes no input: mouse events pass through to the parent.
class GlPresenter final : public QOpenGLWidget, protected QOpenGLExtraFunctions {
public:
    GlPresenter(platform::Display& display, QWidget* parent);
    ~GlPresenter() override;

    // Uploads what was drawn since the last present (everything after a new
    // or lost context) and the colour table when it changed, and asks for a
    // repaint. Returns the bytes handed to OpenGL; nothing when the context
    // is gone or never worked (then `failed()` says why).
    std::optional<std::size_t> present();

    // Set once the context cannot be used: it could not be made, its shaders
    // did not build, or it was lost and could not be made current again.
    const std::string& failed() const { return failure_; }
    // The failure was a lost context (a GPU reset): a new one may work.
    bool lost() const { return lost_; }
    // Called once, from the event loop, when failed() becomes non-empty.
    void setFailureHandler(std::function<void()> handler) { onFailure_ = std::move(handler); }
    // The renderer the context reports, once it is made.
    const std::string& renderer() const { return renderer_; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    bool upload(std::size_t& bytes);
    void fail(std::string why);
    void releaseGl();

    platform::Display& display_;
    QOpenGLShaderProgram* program_ = nullptr;
    QOpenGLVertexArrayObject* vao_ = nullptr;
    unsigned frameTexture_ = 0;
    unsigned paletteTexture_ = 0;
    bool ready_ = false;
    // The next upload takes the whole frame and table (a new context).
    bool uploadWhole_ = true;
    std::vector<std::uint32_t> uploadedTable_;
    std::vector<platform::DamageRect> rects_;
    std::string renderer_;
    std::string failure_;
    bool lost_ = false;
    // Presents asked for before the context was made.
    int presentsWithoutContext_ = 0;
    static constexpr int kPresentsWithoutContext = 60;
    std::function<void()> onFailure_;
};

}  // namespace vortelle::frontend
