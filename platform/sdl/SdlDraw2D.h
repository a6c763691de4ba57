#pragma once
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Draw2D.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Vertex;
typedef struct _TTF_Font TTF_Font;

namespace tf {

class PlatformLog;

// Draw2D on an SDL_Renderer. Shapes are triangle meshes (SDL_RenderGeometry) with a one-pixel
// feathered rim, which gives smooth edges without multisampling; polygons may be concave. Images
// are PNGs loaded once per path; texts are rendered with SDL2_ttf and kept as textures in a bounded
// LRU cache. Images held in memory (EncodedImage) are checked against the image limits, decoded
// by SDL2_image on a thread of their own and made textures on the next call that asks for them;
// a bounded number is kept, and one goes as soon as no copy of its image is left.
//
// Conventions: pixels with the origin at the top left, y down; `rotationDeg` of DrawImage turns
// clockwise on screen about the rectangle's centre (as SDL does).
class SdlDraw2D final : public Draw2D {
 public:
  // `fontDir` holds DejaVuSans.ttf and DejaVuSans-Bold.ttf. Throws std::runtime_error when
  // SDL2_ttf cannot start or the regular font is missing.
  SdlDraw2D(SDL_Renderer* renderer, std::string fontDir, PlatformLog* log = nullptr);
  ~SdlDraw2D() override;
  SdlDraw2D(const SdlDraw2D&) = delete;
  SdlDraw2D& operator=(const SdlDraw2D&) = delete;

  Vec2 Size() const override;
  void Clear(Color c) override;
  void FillRect(Rect r, Color c, float radius = 0) override;
  void FillGradient(Rect r, Color top, Color bottom, float radius = 0) override;
  void StrokeRect(Rect r, Color c, float width, float radius = 0) override;
  void FillCircle(Vec2 centre, float radius, Color c) override;
  void FillPolygon(const Vec2* points, int count, Color c) override;
  void DrawImage(const std::string& path, Rect r, Color tint, float rotationDeg = 0) override;
  Vec2 ImageSize(const EncodedImage& image) override;
  void DrawEncodedImage(const EncodedImage& image, Rect r, Color tint, float radius = 0) override;
  // Wraps at the box width and at "\n"; the block of lines is centred vertically in the box
  // and aligned horizontally as asked (it may overflow a box that is too small).
  float TextWidth(const std::string& text, float sizePx, bool bold) override;
  void DrawText(const std::string& text, Rect box, float sizePx, Color c, TextAlign align,
                bool bold) override;
  void SetClip(const Rect* r) override;

  // Cache bounds (text textures are the ones that come and go with the game's texts).
  static constexpr size_t kMaxTextTextures = 384;
  static constexpr size_t kMaxFonts = 24;
  size_t CachedTextCount() const { return textLru_.size(); }
  static constexpr size_t kMaxPictures = 8;
  size_t CachedPictureCount() const { return pictures_.size(); }

 private:
  struct TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
  };
  struct TextKey {
    std::string text;
    int size;
    bool bold;
    int wrap;
    TextAlign align;
    bool operator<(const TextKey& o) const;
  };
  TTF_Font* Font(int sizePx, bool bold);
  const TextEntry* TextTexture(const std::string& text, int sizePx, bool bold, int wrap,
                               TextAlign align);
  SDL_Texture* ImageTexture(const std::string& path);

  struct Decoded {
    SDL_Surface* surface = nullptr;
    std::string error;
  };
  struct Picture {
    std::weak_ptr<const std::string> source;
    std::future<Decoded> decoding;  // valid until the decoder has been heard
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    std::uint64_t used = 0;
  };
  // The picture of the image, its decoding taken further; null for no image.
  Picture* PictureFor(const EncodedImage& image);
  void Finish(Picture& p);
  void ForgetPictures();

  // A filled simple outline (convex ones as a fan, others by ear clipping) with an anti-aliased
  // rim; either winding. `colors` has one colour per point, or is empty for `c`.
  void FillOutline(const std::vector<Vec2>& outline, const std::vector<Color>& colors, Color c);
  void Submit();

  SDL_Renderer* renderer_;
  std::string fontDir_;
  PlatformLog* log_;
  std::map<bool, std::vector<unsigned char>> fontBytes_;
  std::list<std::pair<int, TTF_Font*>> fontLru_;  // key: size * 2 + bold
  std::list<std::pair<TextKey, TextEntry>> textLru_;
  std::map<TextKey, std::list<std::pair<TextKey, TextEntry>>::iterator> textIndex_;
  std::unordered_map<std::string, SDL_Texture*> images_;
  std::unordered_map<std::uint64_t, Picture> pictures_;  // by EncodedImage::Id
  std::uint64_t pictureUses_ = 0;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
};

// The outline of a rounded rectangle, clockwise on screen, with `segments` points per corner.
std::vector<Vec2> RoundedRectOutline(Rect r, float radius, int segments);

}  // namespace tf
