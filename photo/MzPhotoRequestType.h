#pragma once

// MzPhotoRequestType: the request kinds of the picture service; for 1 to 3 also the stage of the
// photo job whose request it is.
enum MzPhotoRequestType : int
{
    MzPhotoRequestGetSystemLoad = 0,
    MzPhotoRequestAsyncCompress = 1,
    MzPhotoRequestAsyncCompressProgress = 2,
    MzPhotoRequestAsyncDownload = 3,
};
