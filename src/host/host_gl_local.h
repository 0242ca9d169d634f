// The GL entry points the presenter, the shader presets and the HD Mode 7
// renderer share: our own loader through SDL_GL_GetProcAddress, holding
// only what their 3.3 core programs use.  Valid once HostGlLoad succeeded on a current context.
#pragma once

#include <cstddef>

// Declares the small part of OpenGL the host uses, without a system GL header: the basic types,
// the constants and one list of functions. The list is a macro that takes another macro, and it is
// expanded once here to declare the function pointers and twice in the presenter's source, to
// define them and to look them up. All three expansions read the same rows, so names and
// signatures can't drift apart. The pointers are shared by everything that includes this header
// and may be called only after HostGlLoad has returned true with a context current.
typedef unsigned int GLenum;
typedef unsigned int GLuint;
// Signed, unlike GLuint. Uniform and attribute locations use this type because GL answers -1 for a
// name it does not find.
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef float GLfloat;
typedef char GLchar;
typedef unsigned char GLubyte;
// As wide as a pointer, so a buffer size is not cut to 32 bits on a 64-bit system. The driver
// reads the argument at this width, so a plain int here would not match its signature.
typedef ptrdiff_t GLsizeiptr;

// The values are fixed by the OpenGL standard and go to the driver as they are, so a mistyped one
// compiles and shows up only as a GL error or a wrong picture. The underlying type is GLenum, so
// they pass to GLenum parameters unchanged and convert to GLint where a call wants that. A system
// GL header included before this one would define the same names as macros, and the enum would no
// longer compile.
enum : GLenum {
  GL_NO_ERROR = 0,
  GL_TRIANGLE_STRIP = 0x0005,
  GL_SRC_ALPHA = 0x0302,
  GL_ONE_MINUS_SRC_ALPHA = 0x0303,
  GL_DEPTH_TEST = 0x0B71,
  GL_BLEND = 0x0BE2,
  GL_SCISSOR_TEST = 0x0C11,
  // Row length counts pixels, not bytes, and 0 means rows as long as the uploaded width. The two
  // alignments below count bytes: with 4, each row starts at a multiple of four, which four-byte
  // pixels always meet without padding.
  GL_UNPACK_ROW_LENGTH = 0x0CF2,
  GL_UNPACK_ALIGNMENT = 0x0CF5,
  GL_PACK_ALIGNMENT = 0x0D05,
  GL_TEXTURE_2D = 0x0DE1,
  GL_UNSIGNED_BYTE = 0x1401,
  GL_FLOAT = 0x1406,
  GL_RGBA = 0x1908,
  GL_VENDOR = 0x1F00,
  GL_RENDERER = 0x1F01,
  GL_VERSION = 0x1F02,
  GL_NEAREST = 0x2600,
  GL_LINEAR = 0x2601,
  GL_TEXTURE_MAG_FILTER = 0x2800,
  GL_TEXTURE_MIN_FILTER = 0x2801,
  GL_TEXTURE_WRAP_S = 0x2802,
  GL_TEXTURE_WRAP_T = 0x2803,
  GL_COLOR_BUFFER_BIT = 0x4000,
  GL_BGRA = 0x80E1,
  GL_CLAMP_TO_EDGE = 0x812F,
  GL_MAJOR_VERSION = 0x821B,
  GL_MINOR_VERSION = 0x821C,
  // Describes a whole 32-bit word per pixel. Together with GL_BGRA it puts blue in the lowest
  // eight bits and alpha in the highest, so opaque red is 0xFFFF0000. GL_BGRA with
  // GL_UNSIGNED_BYTE names the bytes in memory order instead, and the two agree on a little-endian
  // machine.
  GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367,
  GL_TEXTURE0 = 0x84C0,
  GL_ARRAY_BUFFER = 0x8892,
  GL_STATIC_DRAW = 0x88E4,
  GL_FRAGMENT_SHADER = 0x8B30,
  GL_VERTEX_SHADER = 0x8B31,
  GL_COMPILE_STATUS = 0x8B81,
  GL_LINK_STATUS = 0x8B82,
  GL_INFO_LOG_LENGTH = 0x8B84,
  GL_REPEAT = 0x2901,
  GL_NEAREST_MIPMAP_NEAREST = 0x2700,
  GL_LINEAR_MIPMAP_LINEAR = 0x2703,
  GL_RGB = 0x1907,
  GL_MAX_TEXTURE_SIZE = 0x0D33,
  GL_CLAMP_TO_BORDER = 0x812D,
  GL_RGBA8 = 0x8058,
  GL_RGBA32F = 0x8814,
  GL_SRGB8_ALPHA8 = 0x8C43,
  GL_FRAMEBUFFER = 0x8D40,
  GL_DRAW_FRAMEBUFFER = 0x8CA9,
  // The names ending in BINDING are for queries through GetIntegerv: they ask which object is
  // bound now. Binding itself takes the target's name, such as GL_DRAW_FRAMEBUFFER, and mixing the
  // two up gives a GL error, not a compile error.
  GL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6,
  GL_COLOR_ATTACHMENT0 = 0x8CE0,
  GL_FRAMEBUFFER_SRGB = 0x8DB9,
  GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS = 0x8B4D,
  GL_TRIANGLES = 0x0004,
  GL_CULL_FACE = 0x0B44,
  GL_VIEWPORT = 0x0BA2,
  GL_SCISSOR_BOX = 0x0C10,
  GL_COLOR_WRITEMASK = 0x0C23,
  GL_UNSIGNED_SHORT = 0x1403,
  GL_INT = 0x1404,
  GL_UNSIGNED_INT = 0x1405,
  GL_TEXTURE_BINDING_2D = 0x8069,
  GL_ACTIVE_TEXTURE = 0x84E0,
  GL_VERTEX_ARRAY_BINDING = 0x85B5,
  GL_QUERY_COUNTER_BITS = 0x8864,
  GL_QUERY_RESULT = 0x8866,
  GL_QUERY_RESULT_AVAILABLE = 0x8867,
  GL_MAX_TEXTURE_IMAGE_UNITS = 0x8872,
  GL_MAX_ARRAY_TEXTURE_LAYERS = 0x88FF,
  GL_PIXEL_UNPACK_BUFFER = 0x88EC,
  GL_PIXEL_UNPACK_BUFFER_BINDING = 0x88EF,
  GL_CURRENT_PROGRAM = 0x8B8D,
  GL_TEXTURE_2D_ARRAY = 0x8C1A,
  GL_TEXTURE_BINDING_2D_ARRAY = 0x8C1D,
  GL_READ_FRAMEBUFFER = 0x8CA8,
  GL_READ_FRAMEBUFFER_BINDING = 0x8CAA,
  GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
  GL_TIMESTAMP = 0x8E28,
  // These formats and the ones after them hold whole numbers that a shader reads unscaled through
  // an integer sampler. Uploads to them must use GL_RED_INTEGER or GL_RGBA_INTEGER, since GL
  // refuses the plain formats. Such textures can't be filtered linearly: they need nearest
  // filters, or they count as incomplete.
  GL_R8UI = 0x8232,
  GL_R16UI = 0x8234,
  GL_R32UI = 0x8236,
  GL_RGBA32UI = 0x8D70,
  GL_RGBA16UI = 0x8D76,
  GL_RGBA32I = 0x8D82,
  GL_RED_INTEGER = 0x8D94,
  GL_RGBA_INTEGER = 0x8D99,
};

// One row per function: return type, name without the "gl" prefix, and the parameter list in its
// own parentheses. Those parentheses let the commas inside pass through as a single macro
// argument. To add a function, add a row here, with the signature exactly as OpenGL gives it,
// because the cast in HostGlLoad hides any difference from the compiler. Each row is also a
// requirement: HostGlLoad fails if the driver lacks even one, so a function newer than 3.3 would
// shut out the 3.3 contexts the presenter accepts.
#define SKV_GL_FUNCS(X)                                                                                       \
  X(const GLubyte *, GetString, (GLenum name))                                                                \
  X(GLenum, GetError, (void))                                                                                 \
  X(void, GetIntegerv, (GLenum pname, GLint * data))                                                          \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))                                                 \
  X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                          \
  X(void, Clear, (GLbitfield mask))                                                                           \
  X(void, Enable, (GLenum cap))                                                                               \
  X(void, Disable, (GLenum cap))                                                                              \
  X(void, BlendFunc, (GLenum s, GLenum d))                                                                    \
  X(void, PixelStorei, (GLenum pname, GLint param))                                                           \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *data))      \
  X(void, GenTextures, (GLsizei n, GLuint * names))                                                           \
  X(void, DeleteTextures, (GLsizei n, const GLuint *names))                                                   \
  X(void, BindTexture, (GLenum target, GLuint name))                                                          \
  X(void, ActiveTexture, (GLenum unit))                                                                       \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                          \
  X(void, TexImage2D, (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,        \
                       GLenum format, GLenum type, const void *data))                                         \
  X(void, TexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, \
                          GLenum type, const void *data))                                                     \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                              \
  X(void, GenBuffers, (GLsizei n, GLuint * names))                                                            \
  X(void, DeleteBuffers, (GLsizei n, const GLuint *names))                                                    \
  X(void, BindBuffer, (GLenum target, GLuint name))                                                           \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage))                       \
  X(void, GenVertexArrays, (GLsizei n, GLuint * names))                                                       \
  X(void, DeleteVertexArrays, (GLsizei n, const GLuint *names))                                               \
  X(void, BindVertexArray, (GLuint name))                                                                     \
  X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean norm, GLsizei stride,        \
                                const void *offset))                                                          \
  X(void, EnableVertexAttribArray, (GLuint index))                                                            \
  X(GLuint, CreateShader, (GLenum type))                                                                      \
  X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar *const *text, const GLint *length))      \
  X(void, CompileShader, (GLuint shader))                                                                     \
  X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * value))                                          \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log))                   \
  X(void, DeleteShader, (GLuint shader))                                                                      \
  X(GLuint, CreateProgram, (void))                                                                            \
  X(void, AttachShader, (GLuint program, GLuint shader))                                                      \
  X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar *name))                             \
  X(void, LinkProgram, (GLuint program))                                                                      \
  X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * value))                                        \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log))                 \
  X(void, DeleteProgram, (GLuint program))                                                                    \
  X(void, UseProgram, (GLuint program))                                                                       \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar *name))                                          \
  X(void, Uniform1i, (GLint location, GLint v))                                                               \
  X(void, Uniform4i, (GLint location, GLint a, GLint b, GLint c, GLint d))                                    \
  X(void, Uniform4f, (GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d))                          \
  X(void, Uniform1f, (GLint location, GLfloat v))                                                             \
  X(void, Uniform2f, (GLint location, GLfloat a, GLfloat b))                                                  \
  X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value))      \
  X(GLint, GetAttribLocation, (GLuint program, const GLchar *name))                                           \
  X(void, DisableVertexAttribArray, (GLuint index))                                                           \
  X(void, GenerateMipmap, (GLenum target))                                                                    \
  X(GLboolean, IsTexture, (GLuint name))                                                                      \
  X(void, GenFramebuffers, (GLsizei n, GLuint * names))                                                       \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint *names))                                               \
  X(void, BindFramebuffer, (GLenum target, GLuint name))                                                      \
  X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)) \
  X(GLenum, CheckFramebufferStatus, (GLenum target))                                                          \
  X(GLboolean, IsEnabled, (GLenum cap))                                                                       \
  X(void, GetBooleanv, (GLenum pname, GLboolean * data))                                                      \
  X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                                    \
  X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                                  \
  X(void, TexImage3D, (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d,           \
                       GLint border, GLenum format, GLenum type, const void *data))                           \
  X(void, TexSubImage3D, (GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h,        \
                          GLsizei d, GLenum format, GLenum type, const void *data))                           \
  X(void, Uniform2i, (GLint location, GLint a, GLint b))                                                      \
  X(void, GenQueries, (GLsizei n, GLuint * names))                                                            \
  X(void, DeleteQueries, (GLsizei n, const GLuint *names))                                                    \
  X(void, GetQueryiv, (GLenum target, GLenum pname, GLint * value))                                           \
  X(void, GetQueryObjectiv, (GLuint name, GLenum pname, GLint * value))

namespace gl {
// Makes each row an extern pointer in namespace gl, so GetError becomes extern GLenum
// (*GetError)(void), called as gl::GetError(). The namespace keeps such short names as Clear and
// Enable from clashing with others. The helper macro is undefined right after use, while
// SKV_GL_FUNCS stays defined for the source that defines and loads the pointers.
#define SKV_GL_DECLARE(ret, name, args) extern ret(*name) args;
SKV_GL_FUNCS(SKV_GL_DECLARE)
#undef SKV_GL_DECLARE
}  // namespace gl

// True when every entry point was found.
bool HostGlLoad();
