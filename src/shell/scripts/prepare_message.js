function (payload) {
  if (payload instanceof ArrayBuffer) {
    return { contentType: 'application/octet-stream', data: new Uint8Array(payload) };
  }
  if (ArrayBuffer.isView(payload)) {
    return {
      contentType: 'application/octet-stream',
      data: new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength)
    };
  }
  if (Array.isArray(payload)) {
    return { contentType: 'application/octet-stream', data: Uint8Array.from(payload) };
  }
  return { contentType: 'application/json', data: JSON.stringify(payload) };
}
