import { mountDocument } from "../lib/mount";
import Page from "./page";

mountDocument("/shared", Page);
