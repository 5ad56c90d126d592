// The page's one backend client (a new document makes a new one, which loads the access token again) and the
// sections client over it.
import { ApiClient } from "./api-client";
import { createSectionsClient } from "./sections";

export {
  ApiError,
  apiPaths,
  handleApiResponse,
  isServerUnreachable,
  SERVER_UNREACHABLE,
} from "./api-client";
export { getApiErrorMessage } from "./failure-text";
export * from "./sections";

export const apiClient = new ApiClient();

export const sectionsApi = createSectionsClient(apiClient);
