/*
 * Presents the saver's frame through OpenGL inside a `QOpenGLWidget`, and decides whether to do
 * so. `ProbeGlRenderer` reads the renderer name from a throwaway context, and `DecidePresent`
 * picks OpenGL or raster from the user's choice and whether that renderer is a software one.
 * `GlPresenter::initializeGL` builds the shaders and textures sized to the display: one byte per
 * pixel plus a 256×1 colour table for a palette display, else four bytes per pixel. `present`
 * uploads the changed rectangles and schedules a repaint, and `paintGL` draws one triangle over
 * the widget while the fragment shader fetches each pixel. Every failure goes through `fail`,
 * which keeps the first reason and calls the handler later from the event loop.
 */
#include "frontend/gl_present.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSurfaceFormat>
#include <QTimer>

namespace vortelle::frontend {

namespace {

// 8-bit channels asked for explicitly: the look-up must land on the exact
// byte values of the colour table.
QSurfaceFormat presentFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    // Without it a GPU reset goes unnoticed and the window stays black.
    format.setOption(QSurfaceFormat::ResetNotification);
    return format;
}

// One full-screen triangle from the vertex index; no buffers needed.
constexpr const char* kVertexShader = R"(
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Pixel (x, y) of the frame, counted from the top, is texel (x, y); the
// window's rows count from the bottom. Texels hold bytes B, G, R, X of the
// frame's 0x00RRGGBB words (and of the colour table's), read as RGBA.
constexpr const char* kFragmentShader = R"(
uniform sampler2D frame;
uniform sampler2D palette;
uniform int indexed;
uniform ivec2 frameSize;
uniform int targetHeight;
out vec4 colour;
void main() {
    ivec2 p = ivec2(int(gl_FragCoord.x), targetHeight - 1 - int(gl_FragCoord.y));
    if (p.x >= frameSize.x || p.y < 0 || p.y >= frameSize.y) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec4 texel = texelFetch(frame, p, 0);
    if (indexed != 0) texel = texelFetch(palette, ivec2(int(texel.r * 255.0 + 0.5), 0), 0);
    colour = vec4(texel.b, texel.g, texel.r, 1.0);
}
)";

// Uses GLSL ES 3.00 with high precision set explicitly, or desktop GLSL 1.30. Both versions have
// the `gl_VertexID`, `texelFetch` and `out` declarations that the shaders use.
QByteArray versioned(const char* body, bool es) {
    QByteArray source = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n" : "#version 130\n";
    return source + body;
}

}  // namespace

// Lower-cases ASCII only, then looks for any of the names as a substring. Example: "Mesa LLVMpipe"
// becomes "mesa llvmpipe", which matches "llvmpipe". An empty name matches nothing.
bool IsSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    });
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "lavapipe", "zink (lvp"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

// Returns empty when no context or surface can be made, and an empty string when the driver gives
// no renderer name. The context and surface are destroyed on return.
std::optional<std::string> ProbeGlRenderer() {
    QOpenGLContext context;
    context.setFormat(presentFormat());
    if (!context.create()) return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = text ? text : "";
    context.doneCurrent();
    return renderer;
}

// Checks are made in order. A forced raster always wins. With no context, even `--present gl`
// falls back to raster. A forced `gl` accepts a software renderer, while the automatic choice
// rejects one.
PresentDecision DecidePresent(PresentChoice choice, const std::optional<std::string>& renderer) {
    if (choice == PresentChoice::Raster) return {false, "raster present (--present raster)"};
    if (!renderer) return {false, "raster present: no OpenGL context could be made"};
    if (choice == PresentChoice::Gl) return {true, "OpenGL present (--present gl), renderer " + *renderer};
    if (IsSoftwareRenderer(*renderer))
        return {false, "raster present: the OpenGL renderer " + *renderer + " is a software one"};
    return {true, "OpenGL present, renderer " + *renderer};
}

// The widget takes no mouse events or focus, so input goes to what lies beneath it.
GlPresenter::GlPresenter(platform::Display& display, QWidget* parent) : QOpenGLWidget(parent), display_(display) {
    setFormat(presentFormat());
    setTextureFormat(GL_RGBA8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The whole widget is drawn at every paint: nothing to clear or keep.
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

GlPresenter::~GlPresenter() {
    // Frees GL objects only if they were made. If the context goes first, the `aboutToBeDestroyed`
    // handler has already freed them.
    if (ready_ && context()) {
        makeCurrent();
        releaseGl();
        doneCurrent();
    }
}

// Needs the context current. Names and pointers are zeroed, so a second call deletes nothing
// twice.
void GlPresenter::releaseGl() {
    if (frameTexture_) glDeleteTextures(1, &frameTexture_);
    if (paletteTexture_) glDeleteTextures(1, &paletteTexture_);
    frameTexture_ = paletteTexture_ = 0;
    delete program_;
    program_ = nullptr;
    delete vao_;
    vao_ = nullptr;
    ready_ = false;
}

void GlPresenter::fail(std::string why) {
    // Only the first reason is kept. After it, `present` returns empty and `paintGL` draws
    // nothing.
    if (!failure_.empty()) return;
    failure_ = std::move(why);
    ready_ = false;
    // Not from inside a paint or a present: the handler deletes this widget.
    if (onFailure_) QTimer::singleShot(0, this, [this] { onFailure_(); });
}

void GlPresenter::initializeGL() {
    initializeOpenGLFunctions();
    // A context made again (a new window, a lost one) starts from nothing.
    program_ = nullptr;
    vao_ = nullptr;
    frameTexture_ = paletteTexture_ = 0;
    uploadWhole_ = true;
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = text ? text : "";
    QOpenGLContext* gl = context();
    const bool es = gl->isOpenGLES();
    const QSurfaceFormat made = gl->format();
    // Texel fetches need desktop OpenGL 3.0 or OpenGL ES 3.
    const bool recentEnough = es ? made.majorVersion() >= 3 : made.version() >= qMakePair(3, 0);
    if (!recentEnough) {
        fail("OpenGL " + std::to_string(made.majorVersion()) + "." + std::to_string(made.minorVersion()) +
             " has no texel fetches");
        return;
    }
    program_ = new QOpenGLShaderProgram;
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, versioned(kVertexShader, es)) ||
        !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, versioned(kFragmentShader, es)) ||
        !program_->link()) {
        fail("the present shaders did not build: " + program_->log().toStdString());
        return;
    }
    vao_ = new QOpenGLVertexArrayObject;
    vao_->create();

    const auto makeTexture = [this](unsigned& name, GLenum internal, GLenum format, int width, int height) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Fetched texel by texel; no filtering, no mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    };
    const bool indexed = display_.kind() == platform::DisplayKind::Palette;
    // Textures take the display's size at this moment, at least 1×1.
    const int w = std::max(display_.width(), 1), h = std::max(display_.height(), 1);
    if (indexed) {
        makeTexture(frameTexture_, GL_R8, GL_RED, w, h);
        makeTexture(paletteTexture_, GL_RGBA8, GL_RGBA, 256, 1);
    } else {
        makeTexture(frameTexture_, GL_RGBA8, GL_RGBA, w, h);
    }
    // One error check covers both texture allocations.
    if (glGetError() != GL_NO_ERROR) {
        fail("the present textures could not be made");
        return;
    }
    ready_ = true;
    // Frees the GL objects while their context can still be made current, before it is destroyed.
    connect(gl, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGl();
        doneCurrent();
    });
}

bool GlPresenter::upload(std::size_t& bytes) {
    // The whole frame is sent when `HandOverDrawing` returns true or when a new context has empty
    // textures. It is then sent as one rectangle covering the display.
    const bool whole = display_.HandOverDrawing(rects_) || uploadWhole_;
    const platform::Display::FrameView frame = display_.frame();
    const bool indexed = frame.indices != nullptr;
    if (whole) rects_.assign(1, platform::DamageRect{0, 0, display_.width(), display_.height()});
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length is the frame's pitch in pixels, so a sub-rectangle is read out of the
    // full-width buffer. Example: left 10, top 20, right 30, bottom 25 and pitch 640 start at
    // pixel 12810 and send 20×5 pixels, which is 100 bytes indexed or 400 bytes RGB.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(frame.pitch));
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    const std::size_t pixelBytes = indexed ? 1 : 4;
    for (const platform::DamageRect& r : rects_) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        const std::ptrdiff_t at = std::ptrdiff_t(r.top) * frame.pitch + r.left;
        const void* pixels = indexed ? static_cast<const void*>(frame.indices + at)
                                     : static_cast<const void*>(frame.rgb + at);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        indexed ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        bytes += std::size_t(r.right - r.left) * std::size_t(r.bottom - r.top) * pixelBytes;
    }
    // Reset so that the colour table below is read as one tight row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (indexed) {
        // A full 256-entry table: any byte looks up a colour, beyond a small palette black.
        std::array<std::uint32_t, 256> table{};
        std::copy_n(frame.colourTable.begin(), std::min<std::size_t>(frame.colourTable.size(), 256), table.begin());
        // Uploaded only on a whole upload or when the table differs from the last one sent.
        // Entries past the display's table stay zero.
        if (whole || uploadedTable_.size() != 256 ||
            !std::equal(table.begin(), table.end(), uploadedTable_.begin())) {
            glBindTexture(GL_TEXTURE_2D, paletteTexture_);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
            uploadedTable_.assign(table.begin(), table.end());
            bytes += sizeof table;
        }
    }
    uploadWhole_ = false;
    // Success means no GL error in anything the upload issued.
    return glGetError() == GL_NO_ERROR;
}

std::optional<std::size_t> GlPresenter::present() {
    if (!failure_.empty()) return std::nullopt;
    // Not made yet (the widget is not shown): the first paint takes everything.
    // A context that never comes (Qt could not make one for the window) is a
    // failure like any other once the window has had time to paint.
    if (!ready_) {
        // Each call made before the context exists counts. After `kPresentsWithoutContext` of them
        // the presenter gives up; until then it returns 0 bytes and asks for a paint.
        if (++presentsWithoutContext_ > kPresentsWithoutContext) {
            fail("no OpenGL context could be made for the window");
            return std::nullopt;
        }
        update();
        return std::size_t(0);
    }
    // The upload happens here, outside a paint, and `update` then schedules `paintGL` to draw it.
    makeCurrent();
    if (!context() || !context()->isValid()) {
        lost_ = true;
        fail("the OpenGL context was lost");
        return std::nullopt;
    }
    std::size_t bytes = 0;
    if (!upload(bytes)) {
        doneCurrent();
        fail("uploading the frame failed");
        return std::nullopt;
    }
    doneCurrent();
    update();
    return bytes;
}

void GlPresenter::paintGL() {
    if (!ready_) return;
    // Only the first paint after a new context uploads here; at other times `present` has already
    // sent the changes.
    if (uploadWhole_) {
        std::size_t bytes = 0;
        if (!upload(bytes)) {
            fail("uploading the frame failed");
            return;
        }
    }
    // Sizes are in device pixels. Example: an 800×600 widget at ratio 1.5 gives 1200×900. A
    // fragment at y 899.5 then maps to row 900−1−899 = 0, the frame's top row, and pixels beyond
    // the frame are drawn black.
    const int targetHeight = int(std::lround(height() * devicePixelRatioF()));
    glViewport(0, 0, int(std::lround(width() * devicePixelRatioF())), targetHeight);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    program_->bind();
    const bool indexed = display_.kind() == platform::DisplayKind::Palette;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    program_->setUniformValue("frame", 0);
    if (indexed) {
        // The colour table goes on unit 1, and unit 0 is made active again for the frame texture.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, paletteTexture_);
        program_->setUniformValue("palette", 1);
        glActiveTexture(GL_TEXTURE0);
    }
    program_->setUniformValue("indexed", indexed ? 1 : 0);
    glUniform2i(program_->uniformLocation("frameSize"), display_.width(), display_.height());
    glUniform1i(program_->uniformLocation("targetHeight"), targetHeight);
    vao_->bind();
    // Three vertices with no vertex buffer. The vertex shader maps IDs 0, 1 and 2 to clip points
    // (−1,−1), (3,−1) and (−1,3), a triangle that covers the whole viewport. A vertex array object
    // is bound because core profiles draw nothing without one.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    vao_->release();
    program_->release();
}

}  // namespace vortelle::frontend
