// Integer prescale, then bilinear across pixel edges only.  Inside a
// pixel the sample stays at the texel centre; in the band of width
// 1 / scale around each edge it slides to the neighbour, and the linear
// filter does the blend.
#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 uv;
uniform mat4 MVPMatrix;
void main() {
  gl_Position = MVPMatrix * VertexCoord;
  uv = TexCoord.xy;
}
#elif defined(FRAGMENT)
in vec2 uv;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
uniform vec2 InputSize;
uniform vec2 OutputSize;
void main() {
  vec2 texel = uv * TextureSize;
  vec2 prescale = max(floor(OutputSize / InputSize), vec2(1.0));
  vec2 inner = 0.5 - 0.5 / prescale;
  vec2 offset = fract(texel) - 0.5;
  vec2 slide = (offset - clamp(offset, -inner, inner)) * prescale + 0.5;
  FragColor = vec4(texture(Texture, (floor(texel) + slide) / TextureSize).rgb, 1.0);
}
#endif
