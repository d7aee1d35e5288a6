#include "platform/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>

#include "platform/imgui_setup.h"

namespace plume {
namespace {

void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) {
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

GlRenderer::GlRenderer() : ok_(ImGui_ImplOpenGL3_Init("#version 330 core")) {}

GlRenderer::~GlRenderer() {
    if (ok_) ImGui_ImplOpenGL3_Shutdown();
}

void GlRenderer::new_frame() { ImGui_ImplOpenGL3_NewFrame(); }

void GlRenderer::use_premultiplied_blending() {
    ImGui::GetBackgroundDrawList()->AddCallback(premultiplied_blending, nullptr);
}

void GlRenderer::render(int framebuffer_width, int framebuffer_height, const ClearColor& clear) {
    clear_transparent_vertex_colors(ImGui::GetDrawData());
    glViewport(0, 0, framebuffer_width, framebuffer_height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

Result<Texture> GlTextureUploader::upload(const RgbaImage& image, const TextureOptions& options) {
    if (image.empty()) return Error{"the image is empty"};
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (image.width > std::uint32_t(max_size) || image.height > std::uint32_t(max_size)) {
        return Error{"the image is larger than the largest texture (" + std::to_string(max_size) + " pixels)"};
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return Error{"no texture could be created"};
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, options.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image.pixels.data());
    if (options.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    const GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (error != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        return Error{error == GL_OUT_OF_MEMORY ? "out of texture memory" : "the texture could not be created"};
    }
    return Texture(this, std::uintptr_t(id), image.width, image.height);
}

void GlTextureUploader::release(std::uintptr_t id) {
    const GLuint gl_id = GLuint(id);
    glDeleteTextures(1, &gl_id);
}

}  // namespace plume
