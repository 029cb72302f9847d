// The worker that runs the Regex Builder's live test. Bundled inline into the page script
// (a blob worker), so the page stays one script in the embedded asset table.
import { handlePreviewRequest, type PreviewRequest } from './previewRunner';

self.onmessage = (event: MessageEvent<PreviewRequest>) => {
  self.postMessage(handlePreviewRequest(event.data));
};
