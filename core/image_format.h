#pragma once
// What every image format gives the registry: a stateless factory that
// answers "not mine" cheaply and, once it has recognised a file, opens it
// into an image of its own. Everything about one image lives in the
// DiskImage it makes.

#include <memory>

#include "core/disk_image.h"

namespace flopex {

class ImageFormat {
 public:
  virtual ~ImageFormat() = default;
  // Is the open file one of this format's? Reads from the file's start.
  virtual bool probe(ImageFile& file) const = 0;
  // The image behind the open file, which it takes over. previous is the
  // layout of the image before: what a reader whose geometry fails does
  // not get to keeps its values.
  virtual std::unique_ptr<DiskImage> open(ImageFile&& file, const OpenRequest& request,
                                          const ImageLayout& previous) const = 0;
};

// The factory of a format whose image class does all the work: Image has a
// static probe and a constructor from the file, the request and the
// previous layout.
template <class Image>
class ImageFormatOf final : public ImageFormat {
 public:
  bool probe(ImageFile& file) const override { return Image::probe(file); }
  std::unique_ptr<DiskImage> open(ImageFile&& file, const OpenRequest& request,
                                  const ImageLayout& previous) const override {
    return DiskImage::opened(std::make_unique<Image>(std::move(file), request, previous));
  }
};

// The same for image classes that several formats share, each with its
// own description: Image has a static probe(file, description) and a
// constructor from the file, the request, the previous layout and the
// description.
template <class Image, class Description>
class DescribedImageFormat : public ImageFormat {
 public:
  explicit constexpr DescribedImageFormat(const Description& description)
      : description_(description) {}
  bool probe(ImageFile& file) const override { return Image::probe(file, description_); }
  std::unique_ptr<DiskImage> open(ImageFile&& file, const OpenRequest& request,
                                  const ImageLayout& previous) const override {
    return DiskImage::opened(
        std::make_unique<Image>(std::move(file), request, previous, description_));
  }

 private:
  Description description_;
};

}  // namespace flopex
