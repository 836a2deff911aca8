// Anchor translation unit of the dravik library.
namespace dravik {}
