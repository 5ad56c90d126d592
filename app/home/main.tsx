import { installCloudTest } from "../cloud/diagnostics";
import { mountDocument } from "../mount";
import Page from "./page";

installCloudTest();
mountDocument("/home", Page);
