#pragma once

// MzVideoTaskStatus: the state of a video task or segment.
enum MzVideoTaskStatus : int {
    MzVideoTaskStatusFailed = 0,
    MzVideoTaskStatusNew = 1,
    MzVideoTaskStatusWaitConvert = 2,
    MzVideoTaskStatusConverting = 3,
    MzVideoTaskStatusWaitDevice = 4,
    MzVideoTaskStatusUploading = 5,
    MzVideoTaskStatusCompressing = 6,
    MzVideoTaskStatusDownloading = 7,
    MzVideoTaskStatusDone = 8,
};

// MzVideoTaskSplitMode: whether a task is cut into segments.
enum MzVideoTaskSplitMode : int {
    MzVideoTaskSplitUndecided = -1,
    MzVideoTaskSplitCutting = -2,
    MzVideoTaskSplitWhole = 0,
    MzVideoTaskSplitSegments = 1,
};
