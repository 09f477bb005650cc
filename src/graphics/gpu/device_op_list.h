// The operations every hardware back end implements, one line each:
// DEVICE_OP(name, parameters, arguments). Each returns an int; without an
// interface (or with a back end that leaves its slot empty) the dispatcher
// returns 0. Arguments pass through unchanged. DEVICE_SLOT lines are slots
// of the table only: the device life cycle (graphics_device.h), the
// presentation (present_screen.h) and the front-screen timer
// (device_dispatch.h) call them themselves.
// Expanded by device_dispatch.h into the back-end table and by
// device_dispatch.cpp into the dispatchers.
// No include guard: included once per expansion.

// Life of the device (graphics_device.h calls these through the table).
DEVICE_SLOT(InitializeHardware, (), ())
DEVICE_SLOT(PostInitialize, (), ())
DEVICE_SLOT(ReinitializeStates, (), ())
DEVICE_SLOT(TerminateHardware, (), ())
DEVICE_SLOT(ReleaseDevice, (), ())
DEVICE_SLOT(RestoreDevice, (int modeChange, int width, int height, int colorBits, int refreshRate),
          (modeChange, width, height, colorBits, refreshRate))
DEVICE_SLOT(IsDeviceCreated, (), ())
DEVICE_SLOT(CheckDeviceLost, (), ())
DEVICE_SLOT(ReleaseIdleUploads, (), ())
DEVICE_SLOT(SetDialogBoxMode, (int flag), (flag))
DEVICE_SLOT(PresentBackEnd, (), ())
// The front-screen refresh timer after a draw-target change.
DEVICE_SLOT(StartFrontScreenRefresh, (int drawTarget), (drawTarget))

// States.
DEVICE_OP(SetDeviceRenderTarget, (int index, int graph, int surface, int mipLevel), (index, graph, surface, mipLevel))
// After the draw target or a render target changed: the back end's own
// switch for a target with alpha follows.
DEVICE_OP(UpdateDeviceRenderTargetFlags, (), ())
DEVICE_OP(UpdateDrawDiffuseColor, (), ())
DEVICE_OP(SetDeviceTextureFilter, (int mode), (mode))
DEVICE_OP(SetDeviceBackgroundColor, (int red, int green, int blue), (red, green, blue))
DEVICE_OP(ApplyShaderColorOnDevice, (int red, int green, int blue), (red, green, blue))
DEVICE_OP(SetDeviceBlendGraph, (GraphRecord* blend, int type, const int* params), (blend, type, params))
DEVICE_OP(SetDeviceMaxAnisotropy, (int maximum), (maximum))
DEVICE_OP(SetDeviceWorldMatrix, (const double* matrix), (matrix))
DEVICE_OP(SetDeviceViewMatrix, (const double* matrix), (matrix))
DEVICE_OP(SetDeviceProjectionMatrix, (), ())
DEVICE_OP(SetDeviceTextureAddressMode, (int modeU, int modeV, int stage), (modeU, modeV, stage))
DEVICE_OP(SetDeviceTextureTransform, (int use, const double* matrix, int stage), (use, matrix, stage))
DEVICE_OP(SetDeviceFogEnable, (int flag), (flag))
DEVICE_OP(SetDeviceFogMode, (), ())
DEVICE_OP(SetDeviceFogColor, (), ())
DEVICE_OP(SetDeviceFogStartEnd, (float start, float end), (start, end))
DEVICE_OP(ApplyDeviceWorldMatrix, (const double* matrix), (matrix))
DEVICE_OP(ApplyDeviceViewMatrix, (const double* matrix), (matrix))
DEVICE_OP(ApplyDevice3DStates, (), ())
DEVICE_OP(ClearDeviceDrawTarget, (), ())
DEVICE_OP(SetDeviceDrawTarget, (GraphRecord* target, GraphRecord* previous, void* shadowMap),
          (target, previous, shadowMap))
DEVICE_OP(SetDeviceDrawArea, (), ())
DEVICE_OP(LockDeviceDrawTarget,
          (const IntRect* rect, BaseImage* out, int handle, GraphRecord* graph, int surface, int mipLevel,
           int readOnly, int tile),
          (rect, out, handle, graph, surface, mipLevel, readOnly, tile))
DEVICE_OP(UnlockDeviceDrawTarget, (), ())
DEVICE_OP(PrepareDeviceBackBufferRefresh, (), ())
DEVICE_OP(ResetDeviceDepthBuffer, (GraphRecord* graph), (graph))
DEVICE_OP(GetDeviceDrawTargetPixel, (int x, int y), (x, y))
DEVICE_OP(CopyGraphSurfaceToRenderTarget, (void* movie, GraphRecord* graph), (movie, graph))
DEVICE_OP(ReleaseDeviceUploadPools, (), ())
DEVICE_OP(ClearGraphOnDevice, (GraphRecord* graph, int red, int green, int blue, int alpha),
          (graph, red, green, blue, alpha))
DEVICE_OP(CopyDrawTargetRectToGraphOnDevice,
          (GraphRecord* dest, GraphRecord* source, int drawTarget, const IntRect* rect, int x, int y),
          (dest, source, drawTarget, rect, x, y))
DEVICE_OP(TransferImageToGraphOnDevice,
          (const IntRect* rect, int x, int y, int graph, const BaseImage* image, const BaseImage* alpha, int flags,
           int async),
          (rect, x, y, graph, image, alpha, flags, async))
DEVICE_OP(CheckCompressedImageConversionOnDevice,
          (const GraphImage* image, int kind, int* expandImage, int alphaKind, int* expandAlpha),
          (image, kind, expandImage, alphaKind, expandAlpha))
DEVICE_OP(CreateImageTexturesOnDevice, (GraphImage* image, int async), (image, async))
DEVICE_OP(ReleaseImageTexturesOnDevice, (GraphImage* image), (image))
DEVICE_OP(CreateVertexBufferOnDevice, (void* buffer, int upload), (buffer, upload))
DEVICE_OP(CreateIndexBufferOnDevice, (void* buffer, int upload), (buffer, upload))
DEVICE_OP(ReleaseBufferOnDevice, (void* buffer), (buffer))
DEVICE_OP(UploadVertexBufferOnDevice, (void* buffer, int first, const void* data, int count),
          (buffer, first, data, count))
DEVICE_OP(UploadIndexBufferOnDevice, (void* buffer, int first, const void* data, int count),
          (buffer, first, data, count))
DEVICE_OP(SetDeviceLighting, (int flag), (flag))
DEVICE_OP(SetDeviceLight, (int index, const void* light), (index, light))
DEVICE_OP(EnableDeviceLight, (int index, int flag), (index, flag))
DEVICE_OP(SetDeviceShadowMapMatrices, (), ())
DEVICE_OP(SetDeviceShadowMapParams, (), ())
DEVICE_OP(ApplyDeviceShadowMapState, (), ())
DEVICE_OP(MarkDeviceShadowMapDirty, (), ())
DEVICE_OP(CreateShadowMapOnDevice, (void* shadowMap), (shadowMap))
DEVICE_OP(ReleaseShadowMapOnDevice, (void* shadowMap), (shadowMap))
DEVICE_OP(CreateShaderOnDevice,
          (int handle, int kind, const void* code, int size, int freeCode, int fromLoad),
          (handle, kind, code, size, freeCode, fromLoad))
DEVICE_OP(ReleaseShaderOnDevice, (void* shader), (shader))
DEVICE_OP(GetDeviceShaderModelVersion, (), ())
DEVICE_OP(CreateShaderConstantBufferOnDevice, (void* buffer), (buffer))
DEVICE_OP(ReleaseShaderConstantBufferOnDevice, (void* buffer), (buffer))
DEVICE_OP(RestoreDeviceDrawStates, (), ())
DEVICE_OP(BindDeviceDepthBuffer, (), ())

// The vertex batch and the drawing operations.
DEVICE_OP(FlushPendingVertices, (int async), (async))
DEVICE_OP(DrawGraphOnDevice,
          (int x, int y, GraphRecord* graph, GraphRecord* blend, int transparent, int integerPosition, float xf,
           float yf),
          (x, y, graph, blend, transparent, integerPosition, xf, yf))
DEVICE_OP(DrawStretchedGraphOnDevice,
          (int x1, int y1, int x2, int y2, GraphRecord* graph, GraphRecord* blend, int transparent,
           int integerPosition, float x1f, float y1f, float x2f, float y2f),
          (x1, y1, x2, y2, graph, blend, transparent, integerPosition, x1f, y1f, x2f, y2f))
DEVICE_OP(DrawRotatedGraphOnDevice,
          (float x, float y, GraphRecord* graph, GraphRecord* blend, double scale, double angle, int transparent),
          (x, y, graph, blend, scale, angle, transparent))
// The graph's centre at (x, y), scaled and turned about it, with no
// snapping to pixel centres.
DEVICE_OP(DrawRotatedGraphAtPointOnDevice,
          (float x, float y, float scale, float angle, GraphRecord* graph, GraphRecord* blend),
          (x, y, scale, angle, graph, blend))
DEVICE_OP(DrawGraphToQuadOnDevice,
          (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphRecord* graph,
           GraphRecord* blend, int transparent),
          (x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent))
DEVICE_OP(DrawGraphQuadListOnDevice, (const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend),
          (list, graph, blend))
DEVICE_OP(DrawFilledRectOnDevice, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))
DEVICE_OP(DrawBoxOutlineOnDevice, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))
DEVICE_OP(DrawLineOnDevice, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))
DEVICE_OP(DrawTestCircleOnDevice, (uint32_t colour), (colour))
DEVICE_OP(DrawOvalOnDevice, (int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int reserved1,
          int reserved2), (x, y, radiusX, radiusY, colour, fill, reserved1, reserved2))
DEVICE_OP(DrawTriangleOnDevice, (int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill),
          (x1, y1, x2, y2, x3, y3, colour, fill))
DEVICE_OP(DrawThickLineOnDevice,
          (uint32_t colour, const float* p1, const float* p2, const float* p3, const float* p4),
          (colour, p1, p2, p3, p4))
DEVICE_OP(DrawUserVerticesOnDevice, (const void* vertices, int count, int topology, GraphRecord* graph),
          (vertices, count, topology, graph))

